// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-cli keeps the unit's memories across a firmware write: the real program and the real
// avrdude against a simulated unit whose memories a flash write clears.

#include "firmwaresite.h"

#include <QStandardPaths>

using namespace vesk;
using namespace vesk::test;

namespace {

// A unit whose memories a flash write clears, and "firmware write" at a terminal: yes to the
// write, no to writing the cleared memories back. before receives the memories the unit held,
// out what the program printed on standard output.
void declineAfterAClearingWrite(Site &site, QByteArray *before, QByteArray *out)
{
    QVERIFY(site.start({"--clear-memories-on-write"}));
    *before = site.exportMemories();
    Terminal terminal;
    QVERIFY(!terminal.slavePath().isEmpty());
    QProcess process;
    terminal.start(process, site, {"firmware", "write", site.image});
    QVERIFY(terminal.readUntil("Are You sure ? [y/N] ", 15000).endsWith("[y/N] "));
    terminal.type("y\n");
    const QByteArray question =
        terminal.readUntil("Write the saved memories back to the device ? [y/N] ", 60000);
    QVERIFY2(question.contains("Memories 1, 2, 3, 4 differ from what the device held before the "
                               "update. Write the saved memories back to the device ? [y/N] "),
             question.constData());
    terminal.type("n\n");
    QVERIFY(process.waitForFinished(15000));
    *out = process.readAllStandardOutput();
    QVERIFY2(process.exitCode() == 0, out->constData());
}

} // namespace

class TestCliFirmwareMemories : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void memoriesClearedByTheWriteAreWrittenBack();
    void restoreDeclinedOnATerminal();
    void declinedSnapshotOutlivesTheNextUpdate();
};

void TestCliFirmwareMemories::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        QSKIP("avrdude is not installed (scripts/install-deps.sh installs it)");
}

// A firmware that lays out its memory anew clears the memories: they were saved before the
// update as "memory export" writes them, and --yes writes them back with the main window's Save,
// so that the unit holds them again.
void TestCliFirmwareMemories::memoriesClearedByTheWriteAreWrittenBack()
{
    Site site;
    QVERIFY(site.start({"--clear-memories-on-write"}));
    const QByteArray before = site.exportMemories();
    QVERIFY(before.contains("memory 4 repeat 300 text \"TEST 73\""));

    const Result write = site.cli({"--json", "firmware", "write", site.image, "--yes"});
    QVERIFY2(write.code == 0, qPrintable(write.describe()));
    const QJsonObject result = write.json().toObject();
    QCOMPARE(result["memories"].toString(), site.memoriesPath());
    QCOMPARE(result["memories_restored"].toString(), "yes");
    QCOMPARE(readFile(site.memoriesPath()), before);
    QVERIFY2(site.memoriesWrittenBack(before), site.sim.received().toHex(' ').constData());
    QCOMPARE(site.exportMemories(), before);
}

// At a terminal the memories that differ are named, and anything but yes leaves them as the
// new firmware has them: the result says so and the saved file keeps them.
void TestCliFirmwareMemories::restoreDeclinedOnATerminal()
{
    Site site;
    QByteArray before;
    QByteArray out;
    declineAfterAClearingWrite(site, &before, &out);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(out.contains("memories:          " + site.memoriesPath().toUtf8() + "\n"),
             out.constData());
    QVERIFY(out.contains("memories_restored: no\n"));
    QCOMPARE(readFile(site.memoriesPath()), before);
    QVERIFY(!site.memoriesWrittenBack(before));
    QVERIFY(site.exportMemories().contains("memory 1 repeat 5 text \"\""));
}

// The next update of the same firmware saves the cleared memories beside the snapshot of the
// declined ones, which stays as it was, and names the file it saved them in.
void TestCliFirmwareMemories::declinedSnapshotOutlivesTheNextUpdate()
{
    Site site;
    QByteArray before;
    QByteArray out;
    declineAfterAClearingWrite(site, &before, &out);
    if (QTest::currentTestFailed())
        return;
    const QByteArray cleared = site.exportMemories();
    QVERIFY(cleared.contains("memory 1 repeat 5 text \"\""));

    const Result write = site.cli({"--json", "firmware", "write", site.image, "--yes"});
    QVERIFY2(write.code == 0, qPrintable(write.describe()));
    const QString saved = write.json().toObject()["memories"].toString();
    QVERIFY2(QFileInfo(saved).fileName().startsWith("82100123-"), qPrintable(saved));
    QCOMPARE(QFileInfo(saved).absolutePath(), site.folder);
    QCOMPARE(readFile(saved), cleared);
    QCOMPARE(readFile(site.memoriesPath()), before);
}

QTEST_GUILESS_MAIN(TestCliFirmwareMemories)
#include "tst_clifirmwarememories.moc"
