// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace qzsim {

namespace {

// What a UART at another rate or frame makes of a byte: a control character with the eighth
// bit set, never CR, LF or anything printable even when the receiver strips the eighth bit,
// so that nothing arriving at the wrong settings can pass for a command or a record.
char garbage(char c)
{
    return char(0x90 | ((quint8(c) ^ 0x5A) & 0x0F));
}

QByteArray asGarbage(const QByteArray &bytes)
{
    QByteArray out = bytes;
    std::transform(out.begin(), out.end(), out.begin(), garbage);
    return out;
}

qint64 byteMicroseconds(int baud)
{
    return baud > 0 ? 10'000'000LL / baud : 0;
}

// Bytes held for a reader that does not read; beyond this they are lost, as they would be in
// the reader's overflowing buffer.
constexpr qsizetype MaxOutgoing = 64 * 1024;

constexpr int UnplugPollMs = 20; // an unplug happens this close to its time
constexpr int IdlePollMs = 1000;
constexpr int NoisePollMs = 20; // noise is added in slices this long

} // namespace

Simulator::Simulator(const SimulatorOptions &options, QByteArray &flash, DeviceMemory &memory)
    : m_options(options), m_device(options.device, flash, memory), m_noiseRandom(options.noiseSeed)
{
    m_clock.start();
}

bool Simulator::start()
{
    if (!m_pty.open()) {
        m_error = m_pty.error();
        return false;
    }
    if (!m_options.linkPath.isEmpty() && !m_pty.makeLink(m_options.linkPath)) {
        m_error = m_pty.error();
        return false;
    }
    if (!m_options.logPath.isEmpty() && !m_log.open(m_options.logPath)) {
        m_error = QStringLiteral("%1: %2").arg(m_options.logPath, m_log.error());
        return false;
    }
    m_log.event(nowUs(), "start " + m_pty.slavePath().toLocal8Bit());
    return true;
}

void Simulator::run(int stopFd)
{
    for (;;) {
        qint64 now = nowUs();
        if (m_options.unplugAfterMs >= 0 && m_firstOpenUs >= 0 &&
            now >= m_firstOpenUs + m_options.unplugAfterMs * 1000LL) {
            m_log.event(now, "unplug");
            m_pty.close();
            return;
        }
        int timeout = IdlePollMs;
        if (const auto deadline = nextDeadline(now); deadline && m_open)
            timeout = int(std::clamp<qint64>((*deadline - now + 999) / 1000, 0, IdlePollMs));
        if (m_options.unplugAfterMs >= 0 && m_firstOpenUs >= 0)
            timeout = std::min<int>(timeout, UnplugPollMs);
        if (m_options.noiseAfterMs >= 0 && m_open)
            timeout = std::min<int>(timeout, NoisePollMs);

        // The master only while the slave is open: closed, it reports a hang-up without end.
        pollfd fds[3] = {{stopFd, POLLIN, 0},
                         {m_pty.slaveEventFd(), POLLIN, 0},
                         {m_open ? m_pty.masterFd() : -1, POLLIN, 0}};
        if (!m_outgoing.isEmpty())
            fds[2].events |= POLLOUT;
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        now = nowUs();
        if (m_open && (fds[2].revents & POLLIN))
            readLine(now); // what was written just before a close still counts
        for (const SlaveEvent event : m_pty.slaveEvents())
            slaveEvent(event, now);
        if (m_options.unplugAtClose && m_firstOpenUs >= 0 && !m_open) {
            m_log.event(now, "unplug");
            m_pty.close();
            return;
        }
        if (m_open) {
            schedule(m_device.advance(now));
            release(now);
            addNoise(now);
            flush(now);
        }
    }
}

// The port is open while anyone holds the slave: the first opener resets the unit, the last
// closer powers it off.
void Simulator::slaveEvent(SlaveEvent event, qint64 now)
{
    if (event == SlaveEvent::Opened) {
        if (++m_openers == 1)
            portOpened(now);
    } else if (m_openers > 0 && --m_openers == 0 && m_open) {
        portClosed(now);
    }
}

void Simulator::portOpened(qint64 now)
{
    m_open = true;
    if (m_firstOpenUs < 0)
        m_firstOpenUs = now;
    m_openedUs = now;
    m_noiseSentUs = -1;
    m_lastSettings = {};
    m_log.event(now, "open");
    m_device.reset(now);
}

void Simulator::portClosed(qint64 now)
{
    m_open = false;
    m_device.powerOff();
    m_queue.clear();
    m_outgoing.clear();
    m_log.event(now, "close");
}

void Simulator::noteLineSettings(qint64 now)
{
    const LineSettings settings = m_pty.lineSettings();
    if (settings.baud != m_lastSettings.baud ||
        settings.eightNoneOne != m_lastSettings.eightNoneOne)
        m_log.event(now, "line " + settings.text().toLatin1());
    m_lastSettings = settings;
}

void Simulator::readLine(qint64 now)
{
    char buffer[4096];
    const ssize_t n = ::read(m_pty.masterFd(), buffer, sizeof buffer);
    if (n < 0 && errno == EIO) {
        portClosed(now);
        return;
    }
    if (n <= 0)
        return;
    const QByteArray bytes(buffer, n);
    m_log.bytesIn(now, bytes);
    noteLineSettings(now);
    const bool understood = m_pty.lineSettings().matches(m_device.uartBaud(now));
    schedule(m_device.receive(understood ? bytes : asGarbage(bytes), now));
}

void Simulator::schedule(const QList<Output> &outputs)
{
    for (const Output &output : outputs) {
        if (output.bytes.isEmpty())
            continue;
        const auto later =
            std::upper_bound(m_queue.begin(), m_queue.end(), output.atUs,
                             [](qint64 at, const Output &queued) { return at < queued.atUs; });
        m_queue.insert(later, output);
    }
}

QByteArray Simulator::asSentOnLine(const QByteArray &bytes, qint64 now)
{
    noteLineSettings(now);
    return m_lastSettings.matches(m_device.uartBaud(now)) ? bytes : asGarbage(bytes);
}

void Simulator::release(qint64 now)
{
    while (!m_queue.isEmpty() && m_queue.front().atUs <= now) {
        Output &front = m_queue.front();
        if (!m_options.realtime) {
            m_outgoing += asSentOnLine(front.bytes, now);
            m_queue.removeFirst();
            continue;
        }
        // A byte reaches the other side when its stop bit has been sent.
        const qint64 perByte = byteMicroseconds(m_device.uartBaud(now));
        qsizetype ready = 0;
        qint64 start = std::max(front.atUs, m_lineFreeUs);
        while (ready < front.bytes.size() && start + perByte <= now) {
            start += perByte;
            ++ready;
        }
        if (ready > 0) {
            m_lineFreeUs = start;
            m_outgoing += asSentOnLine(front.bytes.first(ready), now);
            front.bytes.remove(0, ready);
        }
        if (!front.bytes.isEmpty())
            return;
        m_queue.removeFirst();
    }
}

std::optional<qint64> Simulator::nextDeadline(qint64 now) const
{
    std::optional<qint64> deadline = m_device.nextDeadline();
    if (!m_queue.isEmpty()) {
        qint64 due = m_queue.front().atUs;
        if (m_options.realtime)
            due = std::max(due, m_lineFreeUs) + byteMicroseconds(m_device.uartBaud(now));
        deadline = deadline ? std::min(*deadline, due) : due;
    }
    return deadline;
}

// Fills the line at its rate with random bytes and broken records, as a unit with a failing
// UART or a damaged cable would, from --noise after the open on.
void Simulator::addNoise(qint64 now)
{
    if (m_options.noiseAfterMs < 0 || now < m_openedUs + m_options.noiseAfterMs * 1000LL)
        return;
    const qint64 perByte = byteMicroseconds(m_options.device.applicationBaud);
    if (m_noiseSentUs < 0)
        m_noiseSentUs = now;
    const qint64 count = (now - m_noiseSentUs) / perByte;
    m_noiseSentUs += count * perByte;
    if (count > 0)
        m_outgoing += asSentOnLine(noise(count), now);
}

QByteArray Simulator::noise(qsizetype count)
{
    static const QByteArray letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ#";
    QByteArray out;
    while (out.size() < count) {
        const quint32 roll = m_noiseRandom.bounded(4);
        if (roll == 0) { // a random byte
            out += char(m_noiseRandom.bounded(256));
            continue;
        }
        // A record cut short, with a wrong letter, overlong digits or no line end.
        QByteArray record = "#";
        record += letters[m_noiseRandom.bounded(int(letters.size()))];
        const int digits = int(m_noiseRandom.bounded(12));
        for (int i = 0; i < digits; ++i)
            record += char('0' + m_noiseRandom.bounded(10));
        if (roll == 1)
            record.truncate(1 + int(m_noiseRandom.bounded(int(record.size()))));
        if (roll != 3)
            record += "\r\n";
        out += record;
    }
    out.truncate(count);
    return out;
}

void Simulator::flush(qint64 now)
{
    if (m_outgoing.isEmpty())
        return;
    if (m_outgoing.size() > MaxOutgoing)
        m_outgoing.truncate(MaxOutgoing);
    const ssize_t n = ::write(m_pty.masterFd(), m_outgoing.constData(), size_t(m_outgoing.size()));
    if (n <= 0)
        return; // the slave's buffer is full: POLLOUT says when to go on
    m_log.bytesOut(now, m_outgoing.first(n));
    m_outgoing.remove(0, n);
}

} // namespace qzsim
