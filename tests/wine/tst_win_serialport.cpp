// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port's contract on Windows, the same cases as the Linux port's test, run under Wine
// by tst_wine_serialport, which plays the units with qzsim on these COM ports:
//   COM2  a unit that stays (identification line, then answers)
//   COM3  a unit that vanishes soon after it is first opened
//   COM4  the same, for the write that finds it gone
//   COM5  a link to nothing, which Wine lists nowhere; COM9 no entry at all
//   COM70 a unit that stays, above the scan's own range
// COM2 to COM4 and COM70 are ports of Wine's configuration, which Wine lists as Windows lists
// the ports of its drivers (the serial-device map and the DOS device names).
// Wine does not refuse a second program the same COM port (Windows does, with "access
// denied"), so the busy port of the Linux table cannot be played here.
#include "port/portscan.h"
#include "port/systemserialport.h"
#include "state/delay.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <windows.h>

#include <algorithm>

using namespace vesk;

namespace {

constexpr int WaitMs = 10000;
const QByteArray Identification = "DA10 v1.23 S/N : 50731 \r\n";

// Another program opening COM n, which succeeds while the port is free.
class Holder {
public:
    explicit Holder(int comPort)
        : m_handle(CreateFileW(reinterpret_cast<const wchar_t *>(
                                   QStringLiteral("\\\\.\\COM%1").arg(comPort).utf16()),
                               GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~Holder()
    {
        if (holds())
            CloseHandle(m_handle);
    }
    bool holds() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

// Reads from the port on every arrival until want characters have come.
QByteArray readUntil(SystemSerialPort &port, qsizetype want)
{
    QByteArray read;
    QElapsedTimer clock;
    clock.start();
    while (read.size() < want && clock.elapsed() < WaitMs) {
        QTest::qWait(20);
        read += port.readInput();
    }
    return read;
}

} // namespace

class TestWinSerialPort : public QObject {
    Q_OBJECT
private slots:
    void existingPortsAreListed();
    void scanReachesAPortAbove64();
    void openErrors_data();
    void openErrors();
    void writesWholeLineAndReadsWhatArrived();
    void readTakesAtMostInputLengthAndRaisesAgainForTheRest();
    void arrivalDuringAWaitingHandlerRaisesANestedEvent();
    void vanishedDeviceClosesOnceWithoutFlood();
    void writeToVanishedDeviceFailsAndReportsTheLossQueued();
    void closeAndReopenSamePort();
    void quietLineIsPolledSlowly();
};

void TestWinSerialPort::existingPortsAreListed()
{
    const QList<int> ports = ComPortNames(QString()).existingPorts();
    QStringList names;
    for (const int comPort : ports)
        names.append(QStringLiteral("COM%1").arg(comPort));
    const QString listed = QStringLiteral("listed: ") + names.join(u' ');
    QVERIFY2(ports.contains(2) && ports.contains(70), qPrintable(listed));
    // Nothing invented: the units' ports, and COM1, Wine's own for the machine's /dev/ttyS0.
    const QList<int> configured{1, 2, 3, 4, 70};
    QVERIFY2(std::all_of(ports.begin(), ports.end(),
                         [&](int comPort) { return configured.contains(comPort); }),
             qPrintable(listed));
    QVERIFY(std::is_sorted(ports.begin(), ports.end()));
}

void TestWinSerialPort::scanReachesAPortAbove64()
{
    SystemSerialPort port{ComPortNames(QString())};
    const ScanOutcome outcome = scanForUnit(port, 65, [&port](int comPort) {
        return readUntil(port, Identification.size()) == Identification && comPort == 70;
    });
    QCOMPARE(outcome.comPort, 70);
    QVERIFY(port.isOpen());
}

void TestWinSerialPort::openErrors_data()
{
    QTest::addColumn<int>("comPort");
    QTest::addColumn<int>("error");
    QTest::newRow("no entry") << 9 << porterror::NoSuchPort;
    QTest::newRow("dangling link") << 5 << porterror::NoSuchPort;
}

void TestWinSerialPort::openErrors()
{
    QFETCH(int, comPort);
    QFETCH(int, error);
    SystemSerialPort port{ComPortNames(QString())};
    QVERIFY(!port.open(comPort));
    QVERIFY(!port.isOpen());
    QCOMPARE(port.openError(), error);
    QVERIFY(!port.openErrorText().isEmpty());
    QVERIFY(!port.write("L\r\n"));
}

void TestWinSerialPort::writesWholeLineAndReadsWhatArrived()
{
    SystemSerialPort port{ComPortNames(QString())};
    QSignalSpy events(&port, &SerialPort::portEvent);
    QVERIFY2(port.open(2), qPrintable(port.openErrorText())); // no modem lines: no failure
    QVERIFY(port.open(2));                                    // already open: nothing happens
    QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), WaitMs);
    QCOMPARE(events.first().first().toInt(), portevent::Arrival);
    QCOMPARE(port.commEvent(), portevent::Arrival);
    QCOMPARE(readUntil(port, Identification.size()), Identification);

    // The unit answers only a whole line that arrived at 19200 8N1.
    QVERIFY(port.write("J1\r\n"));
    const QByteArray answer = readUntil(port, 4);
    QVERIFY2(answer.startsWith("#J"), answer.constData());
    QVERIFY(port.isOpen());
}

void TestWinSerialPort::readTakesAtMostInputLengthAndRaisesAgainForTheRest()
{
    SystemSerialPort port{ComPortNames(QString())};
    QVERIFY(port.open(2));
    QByteArray read;
    int events = 0;
    connect(&port, &SerialPort::portEvent, this, [&] {
        ++events;
        port.setInputLength(4);
        const QByteArray piece = port.readInput();
        QVERIFY(piece.size() <= 4);
        read += piece;
    });
    QTRY_COMPARE_WITH_TIMEOUT(read, Identification, WaitMs);
    QVERIFY(events >= int(Identification.size() / 4));
    QCOMPARE(port.bytesWaiting(), 0);
}

void TestWinSerialPort::arrivalDuringAWaitingHandlerRaisesANestedEvent()
{
    SystemSerialPort port{ComPortNames(QString())};
    QVERIFY(port.open(2));
    WaitTimer wait;
    int depth = 0, deepest = 0;
    bool asked = false;
    QList<QByteArray> reads;
    connect(&port, &SerialPort::portEvent, this, [&] {
        deepest = qMax(deepest, ++depth);
        if (!asked) {
            asked = true;
            QVERIFY(port.write("J1\r\n")); // its answer arrives during this wait
        }
        wait.Delay(300);
        reads.append(port.readInput());
        --depth;
    });
    QTRY_VERIFY_WITH_TIMEOUT(depth == 0 && reads.join().contains("#J"), WaitMs);
    QVERIFY(deepest >= 2);
    QVERIFY(reads.join().startsWith(Identification));
    QCOMPARE(reads.last(), QByteArray()); // the nested call read everything
}

void TestWinSerialPort::vanishedDeviceClosesOnceWithoutFlood()
{
    SystemSerialPort port{ComPortNames(QString())};
    QSignalSpy lost(&port, &SerialPort::lost);
    QVERIFY2(port.open(3), qPrintable(port.openErrorText()));
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, WaitMs);
    QVERIFY(!port.isOpen());
    QVERIFY(!lost.first().first().toString().isEmpty());
    QTest::qWait(300);
    QCOMPARE(lost.size(), 1);
    QVERIFY(!port.write("T\r\n"));
}

// The unit vanishes while the owning thread is busy: the write finds it gone, fails with the
// port closed, and the notice comes from the event queue after the write has returned.
void TestWinSerialPort::writeToVanishedDeviceFailsAndReportsTheLossQueued()
{
    SystemSerialPort port{ComPortNames(QString())};
    QSignalSpy lost(&port, &SerialPort::lost);
    QVERIFY2(port.open(4), qPrintable(port.openErrorText()));
    QThread::msleep(2500); // no events: the port cannot notice on its own

    QVERIFY(!port.write("T\r\n"));
    QVERIFY(!port.isOpen());
    QCOMPARE(lost.size(), 0);
    QTRY_COMPARE(lost.size(), 1);
    QTest::qWait(100);
    QCOMPARE(lost.size(), 1);
}

void TestWinSerialPort::closeAndReopenSamePort()
{
    SystemSerialPort port{ComPortNames(QString())};
    QVERIFY(port.open(2));
    port.close();
    port.close();
    QVERIFY(!port.isOpen());
    QVERIFY(!port.write("T\r\n"));
    QVERIFY(Holder(2).holds()); // free for another program while closed
    QVERIFY(port.reopen());
    QCOMPARE(readUntil(port, Identification.size()), Identification); // opening reset the unit
    QVERIFY(port.write("J2\r\n"));
    QVERIFY(readUntil(port, 4).startsWith("#J"));
    QCOMPARE(port.deviceName(2), QStringLiteral("COM2"));
}

// An idle line costs a few wake-ups a second; a request makes the port quick for its reply.
void TestWinSerialPort::quietLineIsPolledSlowly()
{
    SystemSerialPort port{ComPortNames(QString())};
    QVERIFY(port.open(2));
    QCOMPARE(port.pollInterval(), PollPace::BusyMs);
    QCOMPARE(readUntil(port, Identification.size()), Identification);
    QTRY_COMPARE_WITH_TIMEOUT(port.pollInterval(), PollPace::IdleMs, WaitMs);
    QVERIFY(port.write("J1\r\n"));
    QCOMPARE(port.pollInterval(), PollPace::BusyMs);
    QVERIFY(readUntil(port, 4).startsWith("#J"));
    port.close();
    QCOMPARE(port.pollInterval(), 0);
}

QTEST_GUILESS_MAIN(TestWinSerialPort)
#include "tst_win_serialport.moc"
