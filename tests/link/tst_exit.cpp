// SPDX-License-Identifier: GPL-3.0-or-later
#include <QProcess>
#include <QTest>

// Runs a helper program, for at most 30 seconds, and checks that it ends normally with code 0,
// having written "waiting" but not "went on".
class TestExit : public QObject {
    Q_OBJECT
private slots:
    void exitDuringAWaitEndsTheProgramAtOnce()
    {
        QProcess helper;
        helper.start(QStringLiteral(LINK_EXIT_HELPER), {});
        QVERIFY(helper.waitForFinished(30000));
        const QByteArray out = helper.readAllStandardOutput();
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QVERIFY(out.contains("waiting"));
        QVERIFY2(!out.contains("went on"), out.constData());
    }
};

QTEST_MAIN(TestExit)
#include "tst_exit.moc"
