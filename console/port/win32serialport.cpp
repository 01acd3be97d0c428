// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/systemserialport.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vesk {

namespace {

// A write that the driver has not taken in this time has failed.
constexpr DWORD WriteTimeoutMs = 2000;

HANDLE handleOf(void *handle)
{
    return static_cast<HANDLE>(handle);
}

QString lastErrorText()
{
    return qt_error_string(int(GetLastError()));
}

// 19200 baud, 8 data bits, no parity, 1 stop bit, no handshaking, binary. The modem lines are
// left to the caller: a driver that cannot set them still carries the line.
bool setLine(HANDLE handle)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb))
        return false;
    dcb.BaudRate = CBR_19200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handle, &dcb))
        return false;
    // Reads return at once with what the driver holds; writes wait for the driver to take all.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = WriteTimeoutMs;
    return SetCommTimeouts(handle, &timeouts) != 0;
}

} // namespace

QString accessProblem(const QString &systemName)
{
    Q_UNUSED(systemName);
    return {};
}

SystemSerialPort::SystemSerialPort(ComPortNames names, QObject *parent)
    : NamedSerialPort(std::move(names), parent)
{
    m_clock.start();
    connect(&m_poll, &QTimer::timeout, this, &SystemSerialPort::poll);
}

SystemSerialPort::~SystemSerialPort()
{
    close();
}

bool SystemSerialPort::openName(const QString &name)
{
    m_buffer.clear();
    // The device namespace reaches every COM number, COM10 and above included.
    const QString path =
        name.startsWith(QLatin1String("\\\\.\\")) ? name : QStringLiteral("\\\\.\\") + name;
    const HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                    0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return fail(porterror::PortBusy, QStringLiteral("in use by another program"));
        default:
            return fail(porterror::NoSuchPort, lastErrorText());
        }
    }
    if (!setLine(handle)) {
        const QString text = lastErrorText();
        CloseHandle(handle);
        return fail(porterror::SettingsRefused, text);
    }
    // Data terminal ready on, request to send off. A pseudo-terminal behind Wine has no modem
    // lines; refusing them is not a failure of the port.
    EscapeCommFunction(handle, SETDTR);
    EscapeCommFunction(handle, CLRRTS);
    m_handle = handle;
    pace(true);
    return true;
}

void SystemSerialPort::close()
{
    m_poll.stop();
    if (m_handle)
        CloseHandle(handleOf(m_handle));
    m_handle = nullptr;
}

bool SystemSerialPort::write(const QByteArray &data)
{
    if (!isOpen())
        return false;
    DWORD written = 0;
    if (!WriteFile(handleOf(m_handle), data.constData(), DWORD(data.size()), &written, nullptr)) {
        closeAsLost(lastErrorText());
        return false;
    }
    pace(true); // the reply follows
    return written == DWORD(data.size());
}

QByteArray SystemSerialPort::readInput()
{
    takeArrived();
    return takeInput(m_buffer, m_inputLength);
}

qint64 SystemSerialPort::bytesWaiting() const
{
    COMSTAT status{};
    DWORD errors = 0;
    const bool queued = isOpen() && ClearCommError(handleOf(m_handle), &errors, &status);
    return m_buffer.size() + (queued ? qint64(status.cbInQue) : 0);
}

bool SystemSerialPort::takeArrived()
{
    // The driver's queue is asked first: that is cheap, and it is what fails once the device
    // is gone (a read then still succeeds with nothing, under Wine at least).
    while (isOpen()) {
        COMSTAT status{};
        DWORD errors = 0;
        if (!ClearCommError(handleOf(m_handle), &errors, &status)) {
            closeAsLost(lastErrorText());
            return false;
        }
        if (status.cbInQue == 0)
            return true;
        const qsizetype start = m_buffer.size();
        m_buffer.resize(start + qsizetype(status.cbInQue));
        DWORD n = 0;
        if (!ReadFile(handleOf(m_handle), m_buffer.data() + start, status.cbInQue, &n, nullptr)) {
            m_buffer.resize(start);
            closeAsLost(lastErrorText());
            return false;
        }
        m_buffer.resize(start + qsizetype(n));
        if (n == 0)
            return true;
    }
    return false;
}

void SystemSerialPort::poll()
{
    const qsizetype before = m_buffer.size();
    if (!takeArrived())
        return;
    const bool arrived = m_buffer.size() > before;
    pace(arrived);
    if (arrived)
        raiseArrival();
}

// Notes activity and sets the poll interval for the next look; the timer is restarted only
// when its interval changes.
void SystemSerialPort::pace(bool active)
{
    if (!isOpen())
        return;
    const qint64 now = m_clock.elapsed();
    if (active)
        m_pace.active(now);
    const int interval = m_pace.intervalAt(now);
    if (!m_poll.isActive() || m_poll.interval() != interval)
        m_poll.start(interval);
}

} // namespace vesk
