// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-cli's keying state: info against a simulated unit whose memories repeat or not, and the
// watch kept across the commands of one run script.

#include "cliunit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestCliKeying : public QObject {
    Q_OBJECT
private slots:
    void infoTellsTheKeying_data();
    void infoTellsTheKeying();
    void keyingIsWatchedForTheWholeScript();
};

void TestCliKeying::infoTellsTheKeying_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QByteArray>("line");
    // The simulator's own memories repeat every 30, 60, 120 and 300 s.
    QTest::newRow("a beacon") << QStringList() << "keying"
                              << QByteArray("keying:      keying, silent after 3");
    QTest::newRow("no memory repeats")
        << QStringList{"--memory", "1:0:VVV", "--memory", "2:0:CQ",
                       "--memory", "3:0:QRV", "--memory", "4:0:73"}
        << "idle" << QByteArray("keying:      idle: no memory repeats\n");
}

void TestCliKeying::infoTellsTheKeying()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, state);
    QFETCH(QByteArray, line);
    Unit unit;
    QVERIFY(unit.start(simArguments));
    const Result json = unit.cli({"--json", "info"});
    QVERIFY2(json.code == 0, qPrintable(json.describe()));
    const QJsonObject keying = json.json()["keying"].toObject();
    QCOMPARE(keying["state"].toString(), state);
    // Silent only after the longest interval and more: never before the beacon is due.
    QCOMPARE(keying["silence_after"].toDouble() > 300, state == "keying");
    QVERIFY(keying["last_keyed"].isNull());
    const Result text = unit.cli({"info"});
    QVERIFY2(text.out.contains(line), text.out.constData());
}

void TestCliKeying::keyingIsWatchedForTheWholeScript()
{
    Unit unit;
    QVERIFY(unit.start());
    // The message closes at the idle gap after it, while monitor waits.
    const Result run = unit.cli({"--json", "run", "-"},
                                "info\nsend 'TEST DE QZ' --speed 40\nmonitor --seconds 3\ninfo\n");
    QVERIFY2(run.code == 0, qPrintable(run.describe()));
    const QList<QByteArray> documents = run.out.trimmed().split('\n');
    // The two infos and the send's result: the send waited for its keying, so the monitor has
    // nothing to tell.
    QCOMPARE(documents.size(), 3);
    const QJsonObject before = QJsonDocument::fromJson(documents[0]).object()["keying"].toObject();
    const QJsonObject after = QJsonDocument::fromJson(documents[2]).object()["keying"].toObject();
    QVERIFY(before["last_keyed"].isNull());
    QCOMPARE(after["last_message"].toString(), "TEST DE QZ");
    QVERIFY(QDateTime::fromString(after["last_keyed"].toString(), Qt::ISODateWithMs).isValid());
    QCOMPARE(after["state"].toString(), "keying");
    QCOMPARE(unit.opens(), 1);
}

QTEST_MAIN(TestCliKeying)
#include "tst_clikeying.moc"
