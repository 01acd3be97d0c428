// SPDX-License-Identifier: GPL-3.0-or-later
// One long-lived connection per unit against qzsim on pseudo-terminals: the scan, the queue of
// actions in arrival order, refusals while the unit is away, and the reconnect after a replug.
#include "qzsimprocess.h"

#include "port/systemserialport.h"
#include "protocol/commands.h"
#include "unit/unitactions.h"
#include "unit/unitscan.h"

#include <QDir>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;

namespace {

// A program folder whose "ports" folder holds the only ports there are.
struct Ports {
    // The folder is deleted with this object. The tests declare it before the simulators and
    // connections, so it is destroyed after them and their links stay valid until they are gone.
    QTemporaryDir dir;
    Ports() { QDir(dir.path()).mkdir(QStringLiteral("ports")); }
    QString link(int com) const { return dir.filePath(QStringLiteral("ports/com%1").arg(com)); }
    // Every call makes a new port object, owned by the caller, that looks for its ports under this
    // folder. COM3 is thus the link ports/com3 that a simulator creates.
    std::unique_ptr<SerialPort> port() const { return createSystemSerialPort(dir.path()); }
};

// Drops the timestamps so that received lines can be compared with a plain list.
QList<QByteArray> texts(const QList<QzSim::Line> &lines)
{
    QList<QByteArray> out;
    for (const auto &line : lines)
        out.append(line.text);
    return out;
}

// Lines the unit received after the first `skip`.
QList<QByteArray> receivedAfter(const QzSim &sim, qsizetype skip)
{
    return texts(sim.receivedLines()).mid(skip);
}

// The requests that start() sends to read the parameters, in the order the unit receives them.
const QList<QByteArray> Parameters{"L", "M", "N", "O"};

// Despite its name this only builds the connection; the caller still has to use start() or
// attach(). The short look interval makes the connection notice a returning unit within a fraction
// of a second.
std::unique_ptr<UnitConnection> connected(const Ports &ports, int com)
{
    auto unit = std::make_unique<UnitConnection>(ports.port(), UnitPlace{com, QString()});
    unit->watch().setLookInterval(200);
    return unit;
}

} // namespace

class TestUnitConnection : public QObject {
    Q_OBJECT
private slots:
    // German writes a decimal comma. The failure text expected below says "0.5 s", so messages
    // must not follow the default locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }
    void startReadsIdentityAndParameters();
    void scanFindsEveryUnitAndSkipsSilentPorts();
    void actionsRunInArrivalOrder();
    void failures_data();
    void failures();
    void unplugAndReplug();
    void withoutReconnectingALossIsFinal();
    void silentPortIsTold();
};

void TestUnitConnection::startReadsIdentityAndParameters()
{
    Ports ports;
    QzSim sim;
    QVERIFY2(sim.start({"--link", ports.link(3), "--boot-ms", "200"}), qPrintable(sim.error()));
    auto unit = connected(ports, 3);
    // The spy has to exist before start(), because the parameters have already been read when that
    // returns.
    QSignalSpy read(unit.get(), &UnitConnection::parametersRead);
    QVERIFY(unit->start());
    QCOMPARE(unit->state(), UnitConnection::State::Connected);
    QCOMPARE(unit->unit().deviceModel, QStringLiteral("DA10"));
    QCOMPARE(unit->unit().serialText, QStringLiteral("50731"));
    QCOMPARE(texts(sim.receivedLines()), Parameters);
    // The four reads are reported by a single signal, not one each.
    QCOMPARE(read.count(), 1);
}

void TestUnitConnection::scanFindsEveryUnitAndSkipsSilentPorts()
{
    Ports ports;
    QzSim first, silent, second;
    QVERIFY2(first.start({"--link", ports.link(2), "--boot-ms", "100"}), qPrintable(first.error()));
    QVERIFY2(silent.start({"--link", ports.link(3), "--silent"}), qPrintable(silent.error()));
    QVERIFY2(second.start({"--link", ports.link(5), "--boot-ms", "100", "--serial", "777"}),
             qPrintable(second.error()));
    // The scan gets a function rather than a port, so it can make a port object of its own
    // whenever it needs one.
    UnitScan scan = scanForUnits([&] { return ports.port(); }, 1, 1000);
    // COM3 opens but stays silent, and COM4 does not exist. Neither may appear in the result or
    // keep the scan from reaching COM5.
    QCOMPARE(int(scan.units.size()), 2);
    QCOMPARE(scan.units[0]->place().comPort, 2);
    QCOMPARE(scan.units[1]->place().comPort, 5);
    for (auto &unit : scan.units)
        QVERIFY(unit->start());
    QCOMPARE(scan.units[1]->unit().serialText, QStringLiteral("777"));
    // The scan's own conversation goes on: the unit is not reset and opened a second time.
    QCOMPARE(first.opens(), 1);
}

void TestUnitConnection::actionsRunInArrivalOrder()
{
    Ports ports;
    QzSim sim;
    QVERIFY2(sim.start({"--link", ports.link(2), "--boot-ms", "100"}), qPrintable(sim.error()));
    auto unit = connected(ports, 2);
    QVERIFY(unit->start());
    // The start-up's requests are already in the log, so the comparison below skips them.
    const qsizetype before = sim.receivedLines().size();

    // Two clients queue at once: each action runs whole before the next begins.
    QStringList finished;
    // An action comes with a callback that gets an empty failure on success. Each callback adds
    // its name to the list, or the error text in its place, so the list shows both order and
    // outcome.
    unit->enqueue(
        [](UnitConnection &u) {
            storeUnitMemory(u, 2, {QStringLiteral("CQ DE QZ"), 30});
        },
        [&](const auto &failure) { finished << (failure ? failure->message : "store"); });
    // A play command has no reply to wait for, so it is told and not asked. It still has to stay
    // behind the store's two read-back requests.
    unit->enqueue([](UnitConnection &u) { u.tell(command::playSlot(1)); },
                  [&](const auto &failure) { finished << (failure ? failure->message : "play"); });
    unit->enqueue([](UnitConnection &u) { u.ask(command::slotText(4)); },
                  [&](const auto &failure) { finished << (failure ? failure->message : "ask"); });
    // Queueing runs nothing yet. The actions start once the wait below lets the event loop run.
    QCOMPARE(unit->pending(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
    QCOMPARE(finished, (QStringList{"store", "play", "ask"}));
    QVERIFY(sim.waitFor([&](const QzSim &s) { return s.receivedLines().size() >= before + 5; }));
    // Storing sends three lines, C2 and then J2 and K2 to read the slot back. With P1 and J4 that
    // makes the five awaited above, and none of them may be interleaved.
    QCOMPARE(receivedAfter(sim, before),
             (QList<QByteArray>{"C2 30 CQ DE QZ", "J2", "K2", "P1", "J4"}));
}

void TestUnitConnection::failures_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    // The reply comes after 1500 ms and the action waits only 500 ms, which the message gives as
    // 0.5 s.
    QTest::newRow("late reply") << QStringList{"--reply-delay", "1500"}
                                << int(UnitFailure::Kind::NoAnswer)
                                << "COM2: the unit did not answer \"J1\" within 0.5 s";
}

void TestUnitConnection::failures()
{
    QFETCH(QStringList, simArguments);
    QFETCH(int, kind);
    QFETCH(QString, message);
    Ports ports;
    QzSim sim;
    QVERIFY2(sim.start(QStringList{"--link", ports.link(2), "--boot-ms", "100"} + simArguments),
             qPrintable(sim.error()));
    auto unit = connected(ports, 2);
    unit->setReplyTimeout(2500); // the start-up's own reads wait out the delay
    QVERIFY(unit->start());
    // Lowered only now, since the same limit during start() would have made the parameter reads
    // fail.
    unit->setReplyTimeout(500);
    std::optional<UnitFailure> failure;
    // A separate flag is needed because an empty failure means success and so cannot tell whether
    // the callback has run.
    bool done = false;
    unit->enqueue([](UnitConnection &u) { u.ask(command::slotText(1)); },
                  [&](const auto &f) {
                      failure = f;
                      done = true;
                  });
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QVERIFY(failure);
    QCOMPARE(int(failure->kind), kind);
    QCOMPARE(failure->message, message);
}

void TestUnitConnection::unplugAndReplug()
{
    Ports ports;
    // Held by pointer so that a second simulator can take the place of the first on the same link.
    auto sim = std::make_unique<QzSim>();
    QVERIFY2(sim->start({"--link", ports.link(4), "--boot-ms", "100", "--unplug-after", "1500"}),
             qPrintable(sim->error()));
    auto unit = connected(ports, 4);
    QSignalSpy states(unit.get(), &UnitConnection::stateChanged);
    QVERIFY(unit->start());
    // No request is made here: the connection notices the loss by itself.
    QTRY_COMPARE_WITH_TIMEOUT(unit->state(), UnitConnection::State::Waiting, 5000);

    // While away an action is refused plainly and never runs.
    bool ran = false;
    std::optional<UnitFailure> failure;
    bool done = false;
    unit->enqueue([&](UnitConnection &) { ran = true; },
                  [&](const auto &f) {
                      failure = f;
                      done = true;
                  });
    QTRY_VERIFY(done);
    QVERIFY(!ran);
    QVERIFY(failure);
    QCOMPARE(failure->kind, UnitFailure::Kind::Away);
    QCOMPARE(failure->message, QStringLiteral("COM4: the unit is away; nothing was sent"));

    // A simulator removes its link when it ends, so the old process must be gone before the new
    // one creates the same link.
    QTRY_VERIFY_WITH_TIMEOUT(!sim->isRunning(), 5000);
    sim = std::make_unique<QzSim>();
    QVERIFY2(sim->start({"--link", ports.link(4), "--boot-ms", "100"}), qPrintable(sim->error()));
    QTRY_COMPARE_WITH_TIMEOUT(unit->state(), UnitConnection::State::Connected, 10000);
    // The new simulator's log starts empty, so this shows that reconnecting reads the parameters
    // again, once and in full.
    QVERIFY(sim->waitFor([](const QzSim &s) { return texts(s.receivedLines()) == Parameters; }));
    const QList<QVariant> expected{QVariant::fromValue(UnitConnection::State::Connected),
                                   QVariant::fromValue(UnitConnection::State::Waiting),
                                   QVariant::fromValue(UnitConnection::State::Connected)};
    // The count comes first because the loop reads three entries. It also rules out extra changes,
    // such as a brief connection in between.
    QCOMPARE(states.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(states[i][0].value<UnitConnection::State>(),
                 expected[i].value<UnitConnection::State>());

    // Both variables still hold the refusal from above. The flag must be cleared or the wait would
    // end at once, and the callback replaces the old failure with an empty one.
    done = false;
    unit->enqueue([](UnitConnection &u) { u.ask(command::slotText(3)); },
                  [&](const auto &f) {
                      failure = f;
                      done = true;
                  });
    QTRY_VERIFY(done);
    QVERIFY(!failure);
}

void TestUnitConnection::withoutReconnectingALossIsFinal()
{
    // vesk-cli's connection: the port it opened itself is attached without a parameter read,
    // and once the unit is gone nothing more is tried or sent.
    Ports ports;
    auto sim = std::make_unique<QzSim>();
    QVERIFY2(sim->start({"--link", ports.link(4), "--boot-ms", "100", "--unplug-after", "1000"}),
             qPrintable(sim->error()));
    auto unit = connected(ports, 4);
    unit->setReconnecting(false);
    // Turns off the "COM4: " in front of messages, which is why the text checked below starts with
    // "the unit".
    unit->setNamedFailures(false);
    QVERIFY(unit->port().open(4));
    QVERIFY(unit->attach(UnitPlace{4, QString()}));
    QCOMPARE(unit->state(), UnitConnection::State::Connected);
    QVERIFY(sim->receivedLines().isEmpty());
    // The state is Waiting even though no reconnect will follow, so it does not tell the two modes
    // apart.
    QTRY_COMPARE_WITH_TIMEOUT(unit->state(), UnitConnection::State::Waiting, 5000);

    QTRY_VERIFY_WITH_TIMEOUT(!sim->isRunning(), 5000);
    sim = std::make_unique<QzSim>();
    QVERIFY2(sim->start({"--link", ports.link(4), "--boot-ms", "100"}), qPrintable(sim->error()));
    QTest::qWait(1000); // five look intervals
    QCOMPARE(unit->state(), UnitConnection::State::Waiting);
    // A unit is present again under the same link, yet the port must not have been opened.
    QVERIFY(!unit->port().isOpen());
    try {
        // Called directly, ask() reports a failure by throwing. Only queued actions have it passed
        // to a callback.
        unit->ask(command::slotText(1));
        QFAIL("asked a unit that is gone");
    } catch (const UnitFailure &failure) {
        QCOMPARE(failure.kind, UnitFailure::Kind::Away);
        QVERIFY2(
            failure.message.startsWith(QStringLiteral("the unit went away while asked \"J1\": ")),
            qPrintable(failure.message));
    }
    // The refused request must not have reached the new simulator either.
    QVERIFY(sim->receivedLines().isEmpty());
}

// A port that opens while nothing identifies itself there is told apart from one that is not
// there and from a unit that identifies itself: only the first is worth a look at its
// bootloader.
void TestUnitConnection::silentPortIsTold()
{
    Ports ports;
    auto unit = connected(ports, 4);
    unit->setIdentifyTimeout(1000);
    // start() returns false when nothing is there, but the connection goes on looking. The rest of
    // the test relies on that, as it never calls start() again.
    QVERIFY(!unit->start());
    QVERIFY(!unit->silentPort()); // no port at all

    auto sim = std::make_unique<QzSim>();
    QVERIFY2(sim->start({"--link", ports.link(4), "--boot-ms", "100", "--no-app"}),
             qPrintable(sim->error()));
    QSignalSpy trials(unit.get(), &UnitConnection::trialEnded);
    // With --no-app the port opens and no identification comes, so the flag is set once the 1000
    // ms for it have run out.
    QTRY_VERIFY_WITH_TIMEOUT(unit->silentPort(), 10000);
    QVERIFY(!trials.isEmpty());
    QCOMPARE(unit->state(), UnitConnection::State::Waiting);

    // The assignment destroys the old simulator object before the new one is started on the same
    // link.
    sim = std::make_unique<QzSim>();
    QVERIFY2(sim->start({"--link", ports.link(4), "--boot-ms", "100"}), qPrintable(sim->error()));
    QTRY_COMPARE_WITH_TIMEOUT(unit->state(), UnitConnection::State::Connected, 10000);
    // Connecting must clear the flag, or the earlier silence would still be reported for a unit
    // that answers.
    QVERIFY(!unit->silentPort());
}

QTEST_GUILESS_MAIN(TestUnitConnection)
#include "tst_unitconnection.moc"
