// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/namedserialport.h"

#include <QSerialPort>

namespace vesk {

// The system's serial port on Linux, over QSerialPort (included through systemserialport.h).
// Characters are moved from QSerialPort into an own buffer as they arrive; QSerialPort does not
// raise readyRead again while its own slot runs, so the arrival event is raised from the event
// queue instead.
class SystemSerialPort : public NamedSerialPort {
    Q_OBJECT
public:
    explicit SystemSerialPort(ComPortNames names, QObject *parent = nullptr);
    ~SystemSerialPort() override;

    bool isOpen() const override;
    void close() override;
    bool write(const QByteArray &data) override;
    void setInputLength(int length) override { m_inputLength = length; }
    QByteArray readInput() override;
    qint64 bytesWaiting() const override;

private:
    bool openName(const QString &name) override;
    void takeArrived();
    void readyRead();
    void errorOccurred(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    QByteArray m_buffer;
    int m_inputLength = 0;
};

} // namespace vesk
