// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmwarefakes.h"

#include <QSerialPort>
#include <QStringList>

namespace vesk::test {

// The fake host for tests with a real programmer: the same record, with a serial port really
// held open on the simulated unit, so the programmer can only reach the unit once the port is
// given up.
class PtyHost : public FakeHost {
public:
    explicit PtyHost(const QString &device) : FakeHost(log)
    {
        port = device;
        m_port.setPortName(device);
        m_port.setBaudRate(19200);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
    }

    bool open() { return portOpen = m_port.open(QIODevice::ReadWrite); }
    QSerialPort &serialPort() { return m_port; }

    QStringList log;

    void closePort() override
    {
        m_port.close();
        FakeHost::closePort();
    }
    bool reopenPort(QString *why) override
    {
        if (!FakeHost::reopenPort(why))
            return false;
        if (open())
            return true;
        *why = m_port.errorString();
        return false;
    }

private:
    QSerialPort m_port;
};

} // namespace vesk::test
