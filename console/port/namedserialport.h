// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/comports.h"
#include "port/serialport.h"

namespace vesk {

// What the system's serial ports share: opening by COM number (resolved by ComPortNames) or by
// system name, reopening what was opened last, and the error of the last open. How a name is
// opened is the system's own (openName()).
class NamedSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit NamedSerialPort(ComPortNames names, QObject *parent = nullptr);

    bool open(int comPort) override;
    // Opens a device by its system name ("/dev/ttyUSB0", "COM3"), as open() does for a number.
    bool openSystemName(const QString &name);
    int openError() const override { return m_openError; }
    QString openErrorText() const override { return m_openErrorText; }
    QString deviceName(int comPort) const override;
    QList<int> existingPorts() const override { return m_names.existingPorts(); }
    bool reopen() override;

protected:
    // Opens the port of that system name with the line settings; on failure returns fail().
    virtual bool openName(const QString &name) = 0;
    bool fail(int number, const QString &text);
    // The device went away: closes the port at once, so nothing else fails on it, and raises
    // lost(reason) from the event queue, after the call that found the error has returned, as
    // the console answers it with a modal message.
    void closeAsLost(const QString &reason);

private:
    ComPortNames m_names;
    int m_lastComPort = 0; // 0 when last opened by name
    QString m_lastName;
    int m_openError = 0;
    QString m_openErrorText;
};

} // namespace vesk
