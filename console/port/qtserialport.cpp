// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/portaccess.h"
#include "port/systemserialport.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vesk {

namespace {

// The device's group and mode, the groups of this process and the groups its account lists.
DeviceAccess accessOf(const QByteArray &path)
{
    DeviceAccess access;
    struct stat device {};
    // A device that cannot be examined keeps the defaults: no group name, no membership, mode not
    // blamed. permissionAdvice() then ends at its advice to join dialout.
    if (::stat(path.constData(), &device) != 0)
        return access;
    const struct group *entry = ::getgrgid(device.st_gid);
    // A group id without an entry is shown as its number.
    access.group = entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(device.st_gid);
    // Both bits are needed: mode 0660 passes, while 0640 gives the group reading alone and fails.
    access.groupMayUse = (device.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // The call with size 0 asks just for the count, the next one fills the list. A failure returns
    // -1, which is raised to 0 and leaves the list empty.
    std::vector<gid_t> groups(std::max(::getgroups(0, nullptr), 0));
    groups.resize(std::max(::getgroups(int(groups.size()), groups.data()), 0));
    // The effective group is compared separately because POSIX leaves open whether getgroups()
    // lists it.
    access.processInGroup = ::getegid() == device.st_gid ||
                            std::find(groups.begin(), groups.end(), device.st_gid) != groups.end();
    if (const struct passwd *user = ::getpwuid(::getuid())) {
        // The account's primary group is checked on its own, as the member list of a group entry
        // usually names just its supplementary members.
        access.accountInGroup = user->pw_gid == device.st_gid;
        for (char *const *member = entry ? entry->gr_mem : nullptr; member && *member; ++member)
            access.accountInGroup =
                access.accountInGroup || std::strcmp(*member, user->pw_name) == 0;
    }
    return access;
}

} // namespace

QString accessProblem(const QString &systemName)
{
    const QByteArray path = QFile::encodeName(systemName);
    if (::access(path.constData(), R_OK | W_OK) == 0)
        return {};
    return permissionAdvice(accessOf(path));
}

SystemSerialPort::SystemSerialPort(ComPortNames names, QObject *parent)
    : NamedSerialPort(std::move(names), parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SystemSerialPort::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SystemSerialPort::errorOccurred);
}

SystemSerialPort::~SystemSerialPort()
{
    close();
}

bool SystemSerialPort::isOpen() const
{
    return m_port.isOpen();
}

bool SystemSerialPort::openName(const QString &name)
{
    m_port.setPortName(name);
    m_port.setBaudRate(QSerialPort::Baud19200);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // What is left from the port opened before must not be read as input of this one.
    m_buffer.clear();
    if (!m_port.open(QIODevice::ReadWrite)) {
        // Error and text are copied first, because clearError() resets them.
        const QSerialPort::SerialPortError error = m_port.error();
        const QString text = m_port.errorString();
        m_port.clearError();
        switch (error) {
        case QSerialPort::PermissionError: {
            // QSerialPort reports a busy port and a forbidden one alike; only the access rights
            // tell them apart.
            const QString problem = accessProblem(name);
            if (!problem.isEmpty())
                return fail(porterror::PermissionDenied, problem);
            return fail(porterror::PortBusy, QStringLiteral("in use by another program"));
        }
        case QSerialPort::UnsupportedOperationError:
        case QSerialPort::UnknownError:
            return fail(porterror::SettingsRefused, text);
        default:
            return fail(porterror::NoSuchPort, text);
        }
    }
    // A pseudo-terminal has no modem lines; refusing them is not a failure of the port.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(false);
    // Without this, an error left by the modem line calls would make the next write() report
    // failure, since it tests error().
    m_port.clearError();
    return true;
}

void SystemSerialPort::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

bool SystemSerialPort::write(const QByteArray &data)
{
    if (!isOpen())
        return false;
    if (m_port.write(data) != data.size())
        return false;
    m_port.flush();
    // write() merely queues the data and flush() hands it to the driver, so a failure can show up
    // this late. errorOccurred() may even have closed the port during the flush, hence the second
    // isOpen().
    return isOpen() && m_port.error() == QSerialPort::NoError;
}

QByteArray SystemSerialPort::readInput()
{
    takeArrived();
    return takeInput(m_buffer, m_inputLength);
}

qint64 SystemSerialPort::bytesWaiting() const
{
    // Characters can wait in two places: already moved to the own buffer, or still in QSerialPort.
    return m_buffer.size() + (isOpen() ? m_port.bytesAvailable() : 0);
}

void SystemSerialPort::takeArrived()
{
    if (isOpen())
        m_buffer.append(m_port.readAll());
}

void SystemSerialPort::readyRead()
{
    takeArrived();
    raiseArrival();
}

void SystemSerialPort::errorOccurred(QSerialPort::SerialPortError error)
{
    // Errors of opening are answered by openName() from error(); these three are the ones that end
    // an open port.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
        error != QSerialPort::WriteError)
        return;
    if (!m_port.isOpen())
        return;
    // Closed at once, so QSerialPort raises no further error.
    const QString reason = m_port.errorString();
    // The last characters are rescued before the port closes. readInput() can still return them
    // afterwards, as it serves m_buffer whether the port is open or not.
    takeArrived();
    closeAsLost(reason);
}

} // namespace vesk
