// The simulated unit's application protocol, over a real pseudo-terminal and QSerialPort.

#include "qzsimprocess.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTest>

namespace {

// A port opened as the console opens it: 19200 8N1, no flow control.
class ConsolePort {
public:
    explicit ConsolePort(const QString &path, qint32 baud = 19200)
    {
        m_port.setPortName(path);
        m_port.setBaudRate(baud);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
    }
    bool open() { return m_port.open(QIODevice::ReadWrite); }
    QString error() const { return m_port.errorString(); }
    void close() { m_port.close(); }

    void send(const QByteArray &line)
    {
        m_port.write(line + "\r\n");
        m_port.waitForBytesWritten(1000);
    }

    // Everything read so far, waiting until it holds `needle` or the time runs out.
    QByteArray readUntil(const QByteArray &needle, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_buffer.contains(needle) && !deadline.hasExpired()) {
            if (m_port.waitForReadyRead(20))
                m_buffer += m_port.readAll();
        }
        return m_buffer;
    }
    // Reads for a while and returns everything read.
    QByteArray readFor(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            if (m_port.waitForReadyRead(20))
                m_buffer += m_port.readAll();
        return m_buffer;
    }
    void clear() { m_buffer.clear(); }

private:
    QSerialPort m_port;
    QByteArray m_buffer;
};

} // namespace

class TestProtocol : public QObject {
    Q_OBJECT

private slots:
    void identifiesItselfAfterOpen();
};

void TestProtocol::identifiesItselfAfterOpen()
{
    QzSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    ConsolePort port(sim.slavePath());
    QVERIFY2(port.open(), qPrintable(port.error()));
    QVERIFY(port.readUntil("\r\n").endsWith("DA10 v1.23 S/N : 50731 \r\n"));
    port.send("L");
    QVERIFY(port.readUntil("#L").contains("#L1\r\n"));
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
