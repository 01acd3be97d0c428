// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/namedserialport.h"
#include "port/systemserialport.h"

namespace vesk {

// Turns a COM number or a system name into an attempt to open it, and remembers the choice and the
// error. Both open calls clear the old error and end in openName(), which a derived class
// supplies. reopen() goes back through whichever of the two was used last, so a COM number is
// resolved afresh.
NamedSerialPort::NamedSerialPort(ComPortNames names, QObject *parent)
    : SerialPort(parent), m_names(std::move(names))
{
}

bool NamedSerialPort::open(int comPort)
{
    if (isOpen())
        return true;
    m_openError = 0;
    m_openErrorText.clear();
    m_lastComPort = comPort;
    const QString name = m_names.systemName(comPort);
    if (name.isEmpty())
        return fail(porterror::NoSuchPort, QStringLiteral("no such port"));
    m_lastName = name;
    return openName(name);
}

bool NamedSerialPort::openSystemName(const QString &name)
{
    if (isOpen())
        return true;
    // Zero makes reopen() use the name instead of an earlier COM number.
    m_lastComPort = 0;
    m_openError = 0;
    m_openErrorText.clear();
    m_lastName = name;
    return openName(name);
}

bool NamedSerialPort::fail(int number, const QString &text)
{
    m_openError = number;
    m_openErrorText = text;
    return false;
}

QString NamedSerialPort::deviceName(int comPort) const
{
    return m_names.deviceOf(comPort);
}

void NamedSerialPort::closeAsLost(const QString &reason)
{
    close();
    // With this as context, Qt drops the queued call if the port is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, reason] { emit lost(reason); }, Qt::QueuedConnection);
}

bool NamedSerialPort::reopen()
{
    return m_lastComPort != 0 ? open(m_lastComPort) : openSystemName(m_lastName);
}

std::unique_ptr<SerialPort> createSystemSerialPort(const QString &programFolder)
{
    return std::make_unique<SystemSerialPort>(ComPortNames(programFolder));
}

} // namespace vesk
