// SPDX-License-Identifier: GPL-3.0-or-later
// When an update goes wrong, with vesk-cli and the real avrdude against a simulated unit: the
// unit unplugged while avrdude writes, and a unit whose firmware no longer starts brought back.

#include "firmwaresite.h"

#include <QElapsedTimer>
#include <QStandardPaths>

using namespace vesk;
using namespace vesk::test;

class TestCliRecovery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void unplugDuringTheWriteEndsAvrdudeAtOnce();
    void recoverBringsBackAUnitWithoutFirmware();
    void recoverRefuses_data();
    void recoverRefuses();
};

void TestCliRecovery::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        QSKIP("avrdude is not installed (scripts/install-deps.sh installs it)");
}

// The unit goes away one second into avrdude's write: avrdude is ended at once instead of
// spinning on the vanished port up to its bound, the backup and the saved memories stay, and
// the message names the way back.
void TestCliRecovery::unplugDuringTheWriteEndsAvrdudeAtOnce()
{
    Site site;
    site.firmware = pattern(30000, 2); // long enough at the line's real rate to be cut short
    QVERIFY(site.start({"--realtime"}));
    // The pseudo-terminal goes away as an unplugged adapter does.
    const UnplugRun run = unplugDuringTheWrite(
        site.program, {"--device", site.sim.slavePath(), "firmware", "write", site.image, "--yes"},
        [&] { site.sim.stop(); });
    checkToldUnplug(run);
    if (QTest::currentTestFailed())
        return;
    const QString message = QString::fromUtf8(run.err);
    // No progress for a run whose port is gone.
    QVERIFY2(!message.contains("write 90%"), qPrintable(message));
    QCOMPARE(flashOf(readFile(site.backupPath())), site.formerFlash);
    QVERIFY(message.contains(site.backupPath()));
    QVERIFY(QFile::exists(site.memoriesPath()));
    QVERIFY(message.contains(site.memoriesPath()));
}

// A unit whose application never starts answers only its bootloader: nothing identifies itself
// until recover has written a firmware, read back first.
void TestCliRecovery::recoverBringsBackAUnitWithoutFirmware()
{
    Site site;
    QVERIFY(site.start({"--no-app"}));
    const Result before = site.cli({"info"});
    QCOMPARE(before.code, 3); // no unit

    QElapsedTimer clock;
    clock.start();
    const Result recover =
        site.cli({"--json", "firmware", "recover", site.image, "--model", "DA10", "--yes"});
    qInfo("recovery on qzsim: %lld ms", clock.elapsed());
    QVERIFY2(recover.code == 0, qPrintable(recover.describe()));
    const QJsonObject result = recover.json().toObject();
    QCOMPARE(result["model"].toString(), "DA10");
    QCOMPARE(result["serial"].toString(), "50731");
    QCOMPARE(result["firmware"].toString(), "1.23");
    QCOMPARE(result["written"].toString(), site.image);
    const QString backup = result["backup"].toString();
    QVERIFY2(QFileInfo(backup).fileName().startsWith("8210-recovery-"), qPrintable(backup));
    QCOMPARE(QFileInfo(backup).absolutePath(), site.folder);
    QCOMPARE(flashOf(readFile(backup)), site.formerFlash);
    // No backup of the window's names is touched, and no memories were asked for.
    QVERIFY(!QFile::exists(site.backupPath()));
    QVERIFY(!site.sim.received().contains("J1"));

    const Result after = site.cli({"--json", "info"});
    QVERIFY2(after.code == 0, qPrintable(after.describe()));
    QByteArray written = site.formerFlash;
    written.replace(0, site.firmware.size(), site.firmware);
    QCOMPARE(site.flashAfter(), written);
}

void TestCliRecovery::recoverRefuses_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    const QStringList broken{"--no-app"};
    QTest::newRow("no model") << broken << QStringList{} << "--model is needed";
    QTest::newRow("another model")
        << broken << QStringList{"--model", "DA20"} << "written to a DA10 only, not to a DA20";
    QTest::newRow("no --yes without a terminal")
        << broken << QStringList{"--model", "DA10"} << "give --yes";
    QTest::newRow("a unit that identifies itself")
        << QStringList{"--boot-ms", "100"} << QStringList{"--model", "DA10", "--yes"}
        << "keeps its memories";
}

void TestCliRecovery::recoverRefuses()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    Site site;
    QVERIFY(site.start(simArguments));
    const Result recover = site.cli(QStringList{"firmware", "recover", site.image} + arguments);
    QCOMPARE(recover.code, 2);
    QVERIFY2(recover.err.contains(expected.toUtf8()), qPrintable(recover.describe()));
    QVERIFY(site.sim.received().isEmpty());
    QCOMPARE(site.flashAfter(), site.formerFlash);
}

QTEST_GUILESS_MAIN(TestCliRecovery)
#include "tst_clirecovery.moc"
