// SPDX-License-Identifier: GPL-3.0-or-later
// The ports that exist: COM numbers among the system's port names, the scan's order with the
// ports above 64, the ports that appeared since a unit was lost, and the scan over a port that
// lists them.
#include "fakeserialport.h"

#include "port/comnumbers.h"
#include "port/comports.h"
#include "port/newports.h"
#include "port/portscan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;

namespace {

// A fake port that lists the ports it has, as the system's port does.
class ListingPort : public FakeSerialPort {
public:
    // Handed out exactly as a test sets it; empty until then.
    QList<int> listed;
    QList<int> existingPorts() const override { return listed; }
};

// Splits each entry at its first space only: "3 /dev/ttyUSB0" gives number 3 and device
// "/dev/ttyUSB0". A first part that is not a number would become 0.
QList<PresentPort> present(const QStringList &entries) // "3 /dev/ttyUSB0"
{
    QList<PresentPort> ports;
    for (const QString &entry : entries)
        ports.append(PresentPort{entry.section(u' ', 0, 0).toInt(), entry.section(u' ', 1)});
    return ports;
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per row.
// The tables check the pure functions, the folder tests check the listing from real files, and the
// last test puts listing and order together in a scan.
class TestPortNumbers : public QObject {
    Q_OBJECT
private slots:
    void comNumbers_data();
    void comNumbers();
    void scanOrder_data();
    void scanOrder();
    void newPorts();
    void existingPortsOfAPortsFolder();
    void existingPortsInWineOrder();
    void scanReachesThePortsAbove64();
};

void TestPortNumbers::comNumbers_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("numbers");

    // The result is ascending and without repeats: 70, 3, 1, 3 becomes 1, 3, 70.
    QTest::newRow("registry values, unsorted, with a duplicate")
        << QStringList{"COM70", "COM3", "COM1", "COM3"} << QList<int>{1, 3, 70};
    // COM256 is left out although it has the right form, so the accepted range ends below 256.
    QTest::newRow("device names of every kind")
        << QStringList{"C:", "AUX", "COM5", "LPT1", "NUL", "PhysicalDrive0", "COM256", "CONIN$"}
        << QList<int>{5};
    QTest::newRow("lower case, as Wine's dosdevices")
        << QStringList{"com2", "com12"} << QList<int>{2, 12};
    // The whole name must fit: no number, zero, a leading zero, a sign, or text before or after
    // the number each rule it out.
    QTest::newRow("not a port") << QStringList{"COM", "COM0", "COM07", "COM3x", "XCOM3", "COM-1"}
                                << QList<int>{};
}

void TestPortNumbers::comNumbers()
{
    QFETCH(QStringList, names);
    QFETCH(QList<int>, numbers);
    QCOMPARE(comNumbersOf(names), numbers);
}

void TestPortNumbers::scanOrder_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<QList<int>>("existing");
    QTest::addColumn<QList<int>>("order"); // shortened: the first three and the tail after 64

    QTest::newRow("no ports above 64: 2 to 64 as ever") << 2 << QList<int>{1, 3} << QList<int>{};
    // 64 also exists here but belongs to the fixed run, so it must not appear a second time in the
    // tail.
    QTest::newRow("existing ports above 64 after 64, ascending")
        << 2 << QList<int>{3, 200, 70, 64} << QList<int>{70, 200};
    // 3 and 68 lie below the start and are dropped; 70 is both the start and an existing port, yet
    // is tried only once.
    QTest::newRow("a start above 64 is tried, then the existing above it")
        << 70 << QList<int>{3, 68, 70, 71, 90} << QList<int>{70, 71, 90};
    // The start is tried even when it is not listed, and the existing 70 below it is not.
    QTest::newRow("a start above 64 that does not exist") << 80 << QList<int>{70} << QList<int>{80};
}

void TestPortNumbers::scanOrder()
{
    QFETCH(int, first);
    QFETCH(QList<int>, existing);
    QFETCH(QList<int>, order);
    // The qualification is needed because this member function hides the free function of the same
    // name.
    const QList<int> got = vesk::scanOrder(first, LastComPort, existing);
    if (first <= LastComPort) {
        QCOMPARE(got.mid(0, 3), (QList<int>{first, first + 1, first + 2}));
        // The run up to 64 has no gaps, so a port's index is its number minus the start. From 2,
        // port 64 is at index 62 and the tail begins at 63.
        QCOMPARE(got.at(LastComPort - first), LastComPort);
        QCOMPARE(got.mid(LastComPort - first + 1), order);
    } else {
        QCOMPARE(got, order);
    }
}

// A port counts as new when its pair of number and device was not in the previous list. Each
// take() also makes its argument the list for the next comparison, so the order of these calls
// matters.
void TestPortNumbers::newPorts()
{
    NewPorts ports;
    ports.reset(present({"1 /dev/ttyS0", "3 /dev/ttyUSB0", "4 /dev/ttyUSB1"}));
    // COM3 went with the unit; nothing new yet.
    QCOMPARE(ports.take(present({"1 /dev/ttyS0", "4 /dev/ttyUSB1"})), QList<int>{});
    // The adapter in another socket: a new number, and a number that names another device now.
    QCOMPARE(ports.take(present({"1 /dev/ttyS0", "4 /dev/ttyUSB2", "5 /dev/ttyUSB3"})),
             (QList<int>{4, 5}));
    // Offered once: still there, not offered again.
    QCOMPARE(ports.take(present({"1 /dev/ttyS0", "4 /dev/ttyUSB2", "5 /dev/ttyUSB3"})),
             QList<int>{});
    // COM5 unplugged and plugged in again: offered again.
    QCOMPARE(ports.take(present({"1 /dev/ttyS0", "4 /dev/ttyUSB2"})), QList<int>{});
    // COM5 is new again only because the call before saw the list without it; had no look fallen
    // into the gap, it would not be offered.
    QCOMPARE(ports.take(present({"1 /dev/ttyS0", "4 /dev/ttyUSB2", "5 /dev/ttyUSB3"})),
             QList<int>{5});
}

void TestPortNumbers::existingPortsOfAPortsFolder()
{
    QTemporaryDir program, dev;
    QVERIFY(QDir(program.path()).mkdir(QStringLiteral("ports")));
    // The temporary QFile creates an empty file and closes it at the end of the statement, which
    // is enough for a link target.
    QFile(dev.filePath("a")).open(QIODevice::WriteOnly);
    QFile(dev.filePath("b")).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(dev.filePath("a"), program.filePath("ports/com70")));
    QVERIFY(QFile::link(dev.filePath("b"), program.filePath("ports/com2")));
    // Creating a link to a missing target succeeds, so the check passes, but com3 must then be
    // absent from the result.
    QVERIFY(QFile::link(dev.filePath("gone"), program.filePath("ports/com3"))); // dangling
    QFile(program.filePath("ports/readme")).open(QIODevice::WriteOnly);
    QCOMPARE(ComPortNames(program.path(), dev.path()).existingPorts(), (QList<int>{2, 70}));
}

// Without a ports folder the numbers come from the device names: ttyS0 becomes 1, then ttyUSB0 and
// ttyUSB1 become 2 and 3.
void TestPortNumbers::existingPortsInWineOrder()
{
    QTemporaryDir program, dev;
    for (const char *name : {"ttyS0", "ttyUSB0", "ttyUSB1"})
        QFile(dev.filePath(QLatin1String(name))).open(QIODevice::WriteOnly);
    QCOMPARE(ComPortNames(program.path(), dev.path()).existingPorts(), (QList<int>{1, 2, 3}));
}

void TestPortNumbers::scanReachesThePortsAbove64()
{
    ListingPort port;
    port.setPort(3, FakeSerialPort::Behaviour::Silent);
    port.setPort(70, FakeSerialPort::Behaviour::Device);
    port.listed = {3, 70};
    // The callback decides whether the opened port has the unit. Refusing every number but 70 at
    // once keeps the scan quick, and on 70 the short wait lets the event loop run before the port
    // is checked to be still open.
    const ScanOutcome outcome = scanForUnit(port, 2, [&port](int comPort) {
        if (comPort != 70)
            return false;
        QTest::qWait(50);
        return port.isOpen();
    });
    QCOMPARE(outcome.comPort, 70);
    // Absent ports are recorded as well, so 2 to 64 fill indexes 0 to 62 and 70 follows at 63. The
    // ports from 65 to 69 are not listed and must not be tried.
    QCOMPARE(port.opened.first(), 2);
    QCOMPARE(port.opened.at(62), 64);
    QCOMPARE(port.opened.mid(63), QList<int>{70});
}

QTEST_MAIN(TestPortNumbers)
#include "tst_portnumbers.moc"
