// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port's contract on Windows (tests/support/serialportcontract.h), and what only the
// Win32 port has, run under Wine by tst_wine_serialport, which plays the units with qzsim on
// these COM ports:
//   COM2  a unit that stays (identification line, then answers)
//   COM3  a unit that vanishes soon after it is first opened
//   COM4  the same, for the write that finds it gone
//   COM5  a link to nothing, which Wine lists nowhere; COM9 no entry at all
//   COM70 a unit that stays, above the scan's own range
// COM2 to COM4 and COM70 are ports of Wine's configuration, which Wine lists as Windows lists
// the ports of its drivers (the serial-device map and the DOS device names).
// Wine does not refuse a second program the same COM port (Windows does, with "access
// denied"), so the busy port of the Linux table cannot be played here.
#include "serialportcontract.h"

#include "port/portscan.h"
#include "port/systemserialport.h"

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

} // namespace

class TestWinSerialPort : public SerialPortContract {
    Q_OBJECT
private slots:
    void existingPortsAreListed();
    void scanReachesAPortAbove64();
    void quietLineIsPolledSlowly();

protected:
    std::unique_ptr<SerialPort> makePort() override
    {
        return std::make_unique<SystemSerialPort>(ComPortNames(QString()));
    }
    QList<QPair<QByteArray, int>> failures() const override
    {
        return {{"no entry", porterror::NoSuchPort}, {"dangling link", porterror::NoSuchPort}};
    }
    int setUpFailure(const QByteArray &name) override { return name == "dangling link" ? 5 : 9; }
    int unitPort() const override { return 2; }
    QString unitDevice() const override { return QStringLiteral("COM2"); }
    // qzsim identifies the unit each time its port is opened.
    QByteArray greeting() const override { return Identification; }
    int vanishingPort() const override { return 3; }
    int vanishingOnWritePort() const override { return 4; }
    // The unit vanishes while the owning thread is busy: no events, so the port cannot notice
    // on its own.
    void unplugUnseen() override { QThread::msleep(2500); }
    bool othersMayOpen(int comPort) override { return Holder(comPort).holds(); }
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
