// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/systemserialport.h"
#include "state/delay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace vesk;

namespace {

// A pseudo-terminal whose slave is COM n in a temporary program folder. The test plays the
// device on the master side.
class Pty {
public:
    // O_NONBLOCK lets received() stop when nothing is left to read instead of hanging the test;
    // O_NOCTTY keeps the terminal from becoming the test's controlling one.
    Pty() : m_master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        // The slave can be opened only after both grantpt and unlockpt. If a step fails, m_slave
        // stays empty, and that is what valid() looks at.
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~Pty() { closeMaster(); }

    bool link(const QString &path) const { return QFile::link(m_slave, path); }
    void send(const QByteArray &bytes) const
    {
        // A short write counts as a failure too. QVERIFY returns from this helper only, so the
        // calling test runs on, already marked as failed.
        QVERIFY(::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size());
    }
    // Everything the port's user wrote so far.
    QByteArray received()
    {
        char buffer[512];
        ssize_t n;
        // Ends on end-of-file or on the error an empty non-blocking master gives. The bytes add up
        // over calls, so a test can poll until a line that came in pieces is whole.
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            m_received.append(buffer, n);
        return m_received;
    }
    // Hangs up the slave, which is how the tests unplug the device.
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        // Keeps the destructor from closing the same number again, which may belong to another
        // file by then.
        m_master = -1;
    }
    bool valid() const { return !m_slave.isEmpty(); }

private:
    int m_master;
    QString m_slave;
    QByteArray m_received;
};

// A program folder for one test, removed with the object. The ports folder has to exist before a
// link can be put in it.
struct Program {
    QTemporaryDir dir;
    Program() { QDir(dir.path()).mkdir("ports"); }
    QString port(int com) const { return dir.filePath(QStringLiteral("ports/com%1").arg(com)); }
};

} // namespace

// Each test builds its own folder, pseudo-terminal and port, so none depends on what another left
// behind.
class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    void openErrors_data();
    void openErrors();
    void writesWholeLineAndReadsWhatArrived();
    void readTakesAtMostInputLengthAndRaisesAgainForTheRest();
    void arrivalDuringAWaitingHandlerRaisesANestedEvent();
    void vanishedDeviceClosesOnceWithoutFlood();
    void writeToVanishedDeviceFailsAndReportsTheLossQueued();
    void closeAndReopenSamePort();
};

void TestSerialPort::openErrors_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("error");
    QTest::newRow("no entry") << "none" << porterror::NoSuchPort;
    QTest::newRow("dangling link") << "dangling" << porterror::NoSuchPort;
    QTest::newRow("held by another program") << "busy" << porterror::PortBusy;
}

// The row "none" matches neither branch below, so the ports folder stays empty and COM2 has no
// entry.
void TestSerialPort::openErrors()
{
    QFETCH(QString, setup);
    QFETCH(int, error);
    Program program;
    Pty pty;
    QVERIFY(pty.valid());
    QSerialPort other;
    if (setup == "dangling")
        QVERIFY(QFile::link(program.dir.filePath("gone"), program.port(2)));
    if (setup == "busy") {
        QVERIFY(pty.link(program.port(2)));
        other.setPortName(program.port(2));
        // QSerialPort opens a device for exclusive use, and this one stays open until the test
        // ends, so the open below finds it taken.
        QVERIFY(other.open(QIODevice::ReadWrite));
    }
    SystemSerialPort port(ComPortNames(program.dir.path()));
    QVERIFY(!port.open(2));
    QVERIFY(!port.isOpen());
    QCOMPARE(port.openError(), error);
    QVERIFY(!port.openErrorText().isEmpty());
    QVERIFY(!port.write("L\r\n"));
}

void TestSerialPort::writesWholeLineAndReadsWhatArrived()
{
    Program program;
    Pty pty;
    QVERIFY(pty.link(program.port(3)));
    SystemSerialPort port(ComPortNames(program.dir.path()));
    QSignalSpy events(&port, &SerialPort::portEvent);
    QVERIFY2(port.open(3), qPrintable(port.openErrorText())); // a pty refuses DTR/RTS: no failure
    QVERIFY(port.open(3));                                    // already open: nothing happens

    QVERIFY(port.write("R20 CQ CQ\r\n"));
    QTRY_COMPARE(pty.received(), QByteArray("R20 CQ CQ\r\n"));

    pty.send("#W\x1a\r\n"); // Ctrl-Z is an ordinary character
    QTRY_VERIFY(!events.isEmpty());
    QCOMPARE(events.first().first().toInt(), portevent::Arrival);
    QCOMPARE(port.commEvent(), portevent::Arrival);
    port.setInputLength(256);
    // The event may come before the whole line is there, so the count is polled: '#', 'W', Ctrl-Z,
    // CR and LF make 5.
    QTRY_COMPARE(port.bytesWaiting(), 5);
    QCOMPARE(port.readInput(), QByteArray("#W\x1a\r\n"));
    // Nothing waiting gives an empty array and leaves the port open.
    QCOMPARE(port.readInput(), QByteArray());
    QVERIFY(port.isOpen());
}

void TestSerialPort::readTakesAtMostInputLengthAndRaisesAgainForTheRest()
{
    Program program;
    Pty pty;
    QVERIFY(pty.link(program.port(2)));
    SystemSerialPort port(ComPortNames(program.dir.path()));
    QVERIFY(port.open(2));
    QByteArray read;
    int events = 0;
    connect(&port, &SerialPort::portEvent, this, [&] {
        ++events;
        port.setInputLength(256);
        read += port.readInput();
    });
    // With an input length of 256 the burst takes at least two reads, 256 + 44 if it arrives at
    // once, and more if it comes in pieces. The marked first byte would show pieces put together
    // in the wrong order.
    QByteArray burst(300, 'x');
    burst[0] = '#';
    pty.send(burst);
    QTRY_COMPARE(read.size(), 300);
    QCOMPARE(read, burst);
    QVERIFY(events >= 2);
    QCOMPARE(port.bytesWaiting(), 0);
}

// The handler waits before it reads, and the wait runs the event loop. The second line therefore
// raises portEvent inside the first handler, and the inner call reads before the outer one.
void TestSerialPort::arrivalDuringAWaitingHandlerRaisesANestedEvent()
{
    Program program;
    Pty pty;
    QVERIFY(pty.link(program.port(2)));
    SystemSerialPort port(ComPortNames(program.dir.path()));
    QVERIFY(port.open(2));
    WaitTimer wait;
    int depth = 0, deepest = 0;
    QList<QByteArray> reads;
    connect(&port, &SerialPort::portEvent, this, [&] {
        deepest = qMax(deepest, ++depth);
        // Only the outer call sends the second line; otherwise each nested call would bring on
        // another.
        if (depth == 1)
            QTimer::singleShot(30, [&] { pty.send("#WB\r\n"); });
        wait.Delay(150);
        reads.append(port.readInput());
        --depth;
    });
    QElapsedTimer clock;
    clock.start();
    pty.send("#WA\r\n");
    QTRY_COMPARE(reads.size(), 2);
    QCOMPARE(deepest, 2);
    QCOMPARE(reads[0], QByteArray("#WA\r\n#WB\r\n")); // the nested call read everything
    QCOMPARE(reads[1], QByteArray());
    // The nested wait ended the outer one: about 30 + 150 ms, not 150 + 150.
    QVERIFY(clock.elapsed() >= 180);
}

// Here the loss is noticed from the event loop alone, with no write to provoke it.
void TestSerialPort::vanishedDeviceClosesOnceWithoutFlood()
{
    Program program;
    Pty pty;
    QVERIFY(pty.link(program.port(2)));
    SystemSerialPort port(ComPortNames(program.dir.path()));
    QSignalSpy lost(&port, &SerialPort::lost);
    QVERIFY(port.open(2));
    pty.closeMaster();
    QTRY_COMPARE(lost.size(), 1);
    QVERIFY(!port.isOpen());
    // Time for repeated notices to show up, should the hung-up descriptor go on raising them.
    QTest::qWait(300);
    QCOMPARE(lost.size(), 1);
    QVERIFY(!port.write("T\r\n"));
}

// The console's test double raises the loss the same way: the write fails with the port
// closed, and the notice comes from the event queue after the write has returned.
void TestSerialPort::writeToVanishedDeviceFailsAndReportsTheLossQueued()
{
    Program program;
    Pty pty;
    QVERIFY(pty.link(program.port(2)));
    SystemSerialPort port(ComPortNames(program.dir.path()));
    QSignalSpy lost(&port, &SerialPort::lost);
    QVERIFY(port.open(2));
    pty.closeMaster();

    // No events have run since the hang-up, so the write is the first to meet it.
    QVERIFY(!port.write("T\r\n"));
    QVERIFY(!port.isOpen());
    // Has to come before the next line, whose polling runs the event loop and delivers the queued
    // notice.
    QCOMPARE(lost.size(), 0);
    QTRY_COMPARE(lost.size(), 1);
    QTest::qWait(100);
    QCOMPARE(lost.size(), 1);
}

void TestSerialPort::closeAndReopenSamePort()
{
    Program program;
    Pty pty;
    QVERIFY(pty.link(program.port(5)));
    SystemSerialPort port(ComPortNames(program.dir.path()));
    QVERIFY(port.open(5));
    port.close();
    // A second close must do no harm.
    port.close();
    QVERIFY(!port.isOpen());
    QVERIFY(!port.write("T\r\n"));
    QSerialPort other; // free for another program while closed
    other.setPortName(program.port(5));
    QVERIFY(other.open(QIODevice::ReadWrite));
    // The other holder has to let go first, or the exclusive open would keep reopen() out.
    other.close();
    QVERIFY(port.reopen());
    QVERIFY(port.write("T\r\n"));
    QTRY_COMPARE(pty.received(), QByteArray("T\r\n"));
    // The name is the terminal device behind the link, not the path of com5 in the ports folder.
    QCOMPARE(port.deviceName(5), QFileInfo(program.port(5)).canonicalFilePath());
}

QTEST_MAIN(TestSerialPort)
#include "tst_serialport.moc"
