// SPDX-License-Identifier: GPL-3.0-or-later
// A unit that comes back on another port (a USB adapter without a serial number of its own,
// plugged into another socket): qzsim goes away with --unplug-after and a unit comes up at
// another link. The window and the reply-driven connection of vesk-cli and vesk-web take it
// where the lost serial number identifies itself, and leave other units alone.
#include "fakeserialport.h"
#include "qzsimprocess.h"
#include "startuponsim.h"

#include "port/systemserialport.h"
#include "unit/unitconnection.h"
#include "windows/form1.h"

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr int LookIntervalMs = 200;

// A program folder whose "ports" folder holds the only ports there are.
struct Ports {
    QTemporaryDir dir;
    Ports() { QDir(dir.path()).mkdir(QStringLiteral("ports")); }
    QString link(int com) const { return dir.filePath(QStringLiteral("ports/com%1").arg(com)); }
};

QStringList unitAt(const Ports &ports, int com, const QStringList &more = {})
{
    return QStringList{"--link", ports.link(com), "--boot-ms", "100"} + more;
}

bool parametersRead(const QzSim &sim)
{
    return sim.lastReceived({"L", "M", "N", "O"});
}

} // namespace

class TestMovedUnit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }
    void windowFindsTheUnitOnANewPort();
    void connectionTakesOnlyTheLostSerial();
};

void TestMovedUnit::windowFindsTheUnitOnANewPort()
{
    Ports ports;
    SharedState shared;
    FakeServices services;
    services.folder = ports.dir.path();
    auto lost = std::make_unique<QzSim>();
    QVERIFY2(lost->start(unitAt(ports, 2, {"--unplug-after", "6000"})), qPrintable(lost->error()));
    Form1 form(shared, services, createSystemSerialPort(ports.dir.path()));
    form.portWatch().setLookInterval(LookIntervalMs);
    QVERIFY(startUpOnSim(form));
    QCOMPARE(shared.comPort, 2);

    QTRY_VERIFY_WITH_TIMEOUT(form.portWatch().isLost(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!lost->isRunning(), 5000);
    QzSim moved;
    QVERIFY2(moved.start(unitAt(ports, 5)), qPrintable(moved.error()));

    QTRY_VERIFY_WITH_TIMEOUT(form.portWatch().state() == PortWatch::State::Connected, 15000);
    QVERIFY(moved.waitFor(parametersRead, 5000));
    QCOMPARE(shared.comPort, 5);
    QCOMPARE(form.Label2->text(),
             QStringLiteral("Device : DA10 (S/N 50731)          FW : 1.23           Port : COM5 "
                            "(moved from COM2)"));
    QVERIFY(form.port().isOpen());
    QVERIFY(services.messages.isEmpty());
}

// The reply-driven connection (vesk-web, vesk-cli): a port that was there at the loss is not
// touched, a new port with another unit is tried once, the lost serial number is taken.
void TestMovedUnit::connectionTakesOnlyTheLostSerial()
{
    Ports ports;
    QzSim before;
    QVERIFY2(before.start(unitAt(ports, 3, {"--serial", "111"})), qPrintable(before.error()));
    auto lost = std::make_unique<QzSim>();
    QVERIFY2(lost->start(unitAt(ports, 2, {"--unplug-after", "1500"})), qPrintable(lost->error()));
    UnitConnection unit(createSystemSerialPort(ports.dir.path()), UnitPlace{2, QString()});
    unit.watch().setLookInterval(LookIntervalMs);
    QSignalSpy moves(&unit, &UnitConnection::moved);
    QVERIFY(unit.start());

    QTRY_COMPARE_WITH_TIMEOUT(unit.state(), UnitConnection::State::Waiting, 10000);
    QzSim other;
    QVERIFY2(other.start(unitAt(ports, 4, {"--serial", "60000"})), qPrintable(other.error()));
    QVERIFY(other.waitFor([](const QzSim &s) { return s.opens() == 1; }, 15000));
    // Several looks later the other unit has not been reset again, and the unit is still away.
    QTRY_VERIFY_WITH_TIMEOUT(unit.watch().state() == PortWatch::State::Waiting, 10000);
    QTest::qWait(5 * LookIntervalMs);
    QCOMPARE(unit.state(), UnitConnection::State::Waiting);
    QCOMPARE(unit.place().comPort, 2);

    QzSim moved;
    QVERIFY2(moved.start(unitAt(ports, 6)), qPrintable(moved.error()));
    QTRY_COMPARE_WITH_TIMEOUT(unit.state(), UnitConnection::State::Connected, 15000);
    QCOMPARE(unit.place().comPort, 6);
    QCOMPARE(unit.movedFrom(), 2);
    QCOMPARE(unit.unit().serialText, QStringLiteral("50731"));
    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.first(), (QList<QVariant>{2, 6}));
    QVERIFY(moved.waitFor(parametersRead, 5000));
    QCOMPARE(other.opens(), 1);
    QCOMPARE(before.opens(), 0);
}

QTEST_MAIN(TestMovedUnit)
#include "tst_movedunit.moc"
