// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwarehost.h"

#include <QSerialPort>
#include <QStringList>

namespace vesk::test {

// The main window's side for tests with a real programmer: a serial port really held open on
// the simulated unit, so the programmer can only reach the unit once the port is given up.
class PtyHost : public FirmwareHost {
public:
    explicit PtyHost(const QString &device) : m_device(device)
    {
        m_port.setPortName(device);
        m_port.setBaudRate(19200);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
    }

    bool open() { return m_port.open(QIODevice::ReadWrite); }
    QSerialPort &port() { return m_port; }

    bool timerRunning = true;
    QStringList log;

    void pauseTicks() override
    {
        timerRunning = false;
        log << QStringLiteral("pauseTicks");
    }
    void resumeTicks() override
    {
        timerRunning = true;
        log << QStringLiteral("resumeTicks");
    }
    void closePort() override
    {
        m_port.close();
        log << QStringLiteral("closePort");
    }
    bool reopenPort(QString *why) override
    {
        log << QStringLiteral("reopenPort");
        if (open())
            return true;
        *why = m_port.errorString();
        return false;
    }
    QString programmerPort() const override { return m_device; }

private:
    QString m_device;
    QSerialPort m_port;
};

} // namespace vesk::test
