// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-cli's monitor against qzsim: what the unit keys as text, with --json one document a
// character as it comes, and a clean end on Ctrl-C.

#include "cliunit.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>

class TestCliMonitor : public QObject {
    Q_OBJECT
private slots:
    void monitorPrintsWhatTheUnitSends_data();
    void monitorPrintsWhatTheUnitSends();
    void monitorTellsTheKeyingAsItComes();
    void monitorEndsCleanlyOnCtrlC();
};

// A send that does not wait says what it sent; monitor prints what the unit keys as text, with
// --json as one document a character.
void TestCliMonitor::monitorPrintsWhatTheUnitSends_data()
{
    QTest::addColumn<QStringList>("global");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("text") << QStringList()
                          << QByteArray("sent to be keyed: \"EEE\" at speed 100, tone 800 Hz\n"
                                        "EEE\n");
    QTest::newRow("json") << QStringList{"--json"}
                          << QByteArray(
                                 "{\"keyed\":\"\",\"speed\":100,\"text\":\"EEE\",\"tone\":800}\n"
                                 "E\nE\nE\n");
}

void TestCliMonitor::monitorPrintsWhatTheUnitSends()
{
    QFETCH(QStringList, global);
    QFETCH(QByteArray, out);
    Unit unit;
    QVERIFY(unit.start());
    const Result run = unit.cli(global + QStringList{"run", "-"},
                                "send EEE --speed 100 --no-wait\nmonitor --seconds 2\n");
    QVERIFY2(run.code == 0, qPrintable(run.describe()));
    if (global.isEmpty()) {
        QCOMPARE(run.out, out);
        return;
    }
    // Each keyed character a document of its own, with its time.
    QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.takeFirst() + '\n', out.left(out.indexOf('\n') + 1));
    QCOMPARE(lines.size(), 3);
    for (const QByteArray &line : lines) {
        const QJsonObject keyed = QJsonDocument::fromJson(line).object();
        QCOMPARE(keyed["keyed"].toString(), QStringLiteral("E"));
        QVERIFY(QDateTime::fromString(keyed["at"].toString(), Qt::ISODateWithMs).isValid());
    }
}

// With --json the keying is told while the monitor runs, not at its end.
void TestCliMonitor::monitorTellsTheKeyingAsItComes()
{
    Unit unit;
    QVERIFY(unit.start({"--beacon", "--memory", "1:1:E", "--memory", "2:0:", "--memory",
                        "3:0:", "--memory", "4:0:"}));
    QProcess process;
    process.start(VESK_CLI_PATH, {"--device", unit.sim.slavePath(), "--json", "monitor"});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains('\n'), 15000);
    QCOMPARE(QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object()["keyed"].toString(),
             QStringLiteral("E"));
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
}

void TestCliMonitor::monitorEndsCleanlyOnCtrlC()
{
    Unit unit;
    QVERIFY(unit.start());
    QProcess process;
    process.start(VESK_CLI_PATH, {"--device", unit.sim.slavePath(), "--json", "monitor"});
    QVERIFY(process.waitForStarted());
    QVERIFY(unit.sim.waitFor([](const QzSim &s) { return s.sent().contains("DA10"); }));
    QTest::qWait(300);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray()); // nothing came
    QVERIFY(unit.sim.waitFor([](const QzSim &s) {
        for (const QzSim::Record &event : s.events())
            if (event.bytes.startsWith("close"))
                return true;
        return false;
    }));
}

QTEST_GUILESS_MAIN(TestCliMonitor)
#include "tst_climonitor.moc"
