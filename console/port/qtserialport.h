#pragma once

#include "port/comports.h"
#include "port/serialport.h"

#include <QSerialPort>

namespace vesk {

// The system's serial port on Linux, over QSerialPort (included through systemserialport.h).
// Characters are moved from QSerialPort into an own buffer as they arrive; QSerialPort does not
// raise readyRead again while its own slot runs, so the arrival event is raised from the event
// queue instead.
class SystemSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit SystemSerialPort(ComPortNames names, QObject *parent = nullptr);
    ~SystemSerialPort() override;

    bool isOpen() const override;
    bool open(int comPort) override;
    // Opens a device by its system name ("/dev/ttyUSB0", "COM3"), as open() does for a number.
    bool openSystemName(const QString &name);
    int openError() const override { return m_openError; }
    QString openErrorText() const override { return m_openErrorText; }
    QString deviceName(int comPort) const override;
    bool reopen() override;
    void close() override;
    bool write(const QByteArray &data) override;
    void setInputLength(int length) override { m_inputLength = length; }
    QByteArray readInput() override;
    qint64 bytesWaiting() const override;

private:
    bool openName(const QString &name);
    bool fail(int number, const QString &text);
    void takeArrived();
    void readyRead();
    void errorOccurred(QSerialPort::SerialPortError error);

    ComPortNames m_names;
    QSerialPort m_port;
    QByteArray m_buffer;
    int m_inputLength = 0;
    int m_lastComPort = 0; // 0 when last opened by name
    QString m_lastName;
    int m_openError = 0;
    QString m_openErrorText;
};

} // namespace vesk
