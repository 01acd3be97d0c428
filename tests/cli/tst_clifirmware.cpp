// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-cli's firmware commands as a user runs them: the real program and the real avrdude
// against a simulated unit with a known flash, on a pseudo-terminal.

#include "firmwaresite.h"

#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace vesk;
using namespace vesk::test;

namespace {

// The files in folder, by name, with their contents.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QStringList names = QDir(folder).entryList(QDir::Files);
    for (const QString &name : names)
        files.insert(name, readFile(QDir(folder).filePath(name)));
    return files;
}

} // namespace

class TestCliFirmware : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void backupInAScriptEqualsTheFlash();
    void writeBacksUpFirstAndAnEarlierFirmwareGoesBack();
    void keyingWatchOutlivesAWrite();
    void questionOnATerminal();
    void refusedBeforeThePortOpens_data();
    void refusedBeforeThePortOpens();
    void failures_data();
    void failures();
    void failedReadBackKeepsEarlierFiles_data();
    void failedReadBackKeepsEarlierFiles();
};
void TestCliFirmware::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        QSKIP("avrdude is not installed (scripts/install-deps.sh installs it)");
}

// A named backup in the middle of a script: the port goes to avrdude and comes back, and the
// script goes on with the unit that identified itself again.
void TestCliFirmware::backupInAScriptEqualsTheFlash()
{
    Site site;
    QVERIFY(site.start());
    const QString file = site.root.filePath(QStringLiteral("site a/unit 7.bkp"));
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(writeFile(file, "stale"));

    const Result run =
        site.cli({"--json", "run", "-"}, "firmware backup '" + file.toUtf8() + "'\ninfo\n");
    QVERIFY2(run.code == 0, qPrintable(run.describe()));
    const QList<QByteArray> documents = run.out.trimmed().split('\n');
    QCOMPARE(documents.size(), 2);
    const QJsonObject backup = QJsonDocument::fromJson(documents[0]).object();
    QCOMPARE(backup["backup"].toString(), file);
    QCOMPARE(backup["model"].toString(), "DA10");
    QCOMPARE(backup["firmware"].toString(), "1.23");
    QCOMPARE(backup["port"].toString(), site.sim.slavePath());
    QVERIFY(!backup.contains("old_backup"));
    QCOMPARE(QJsonDocument::fromJson(documents[1]).object()["serial"].toString(), "50731");
    // The program's own backups are left alone.
    QVERIFY(!QFile::exists(site.backupPath()));
    // vesk-cli, avrdude, vesk-cli again.
    QCOMPARE(site.opens(), 3);
    QCOMPARE(flashOf(readFile(file)), site.formerFlash);
    QCOMPARE(site.flashAfter(), site.formerFlash);
}

// The keying watch of a script's first info stays through a firmware write: the memories are
// read again by the next info, never in the middle of the write's own requests.
void TestCliFirmware::keyingWatchOutlivesAWrite()
{
    Site site;
    QVERIFY(site.start());
    const Result run = site.cli({"--json", "run", "-"},
                                "info\nfirmware write '" + site.image.toUtf8() + "' --yes\ninfo\n");
    QVERIFY2(run.code == 0, qPrintable(run.describe()));
    const QList<QByteArray> documents = run.out.trimmed().split('\n');
    QCOMPARE(documents.size(), 3);
    QCOMPARE(QJsonDocument::fromJson(documents[1]).object()["memories_restored"].toString(),
             "unchanged");
    const QJsonObject keying = QJsonDocument::fromJson(documents[2]).object()["keying"].toObject();
    QCOMPARE(keying["state"].toString(), "keying");
    QVERIFY(keying["silence_after"].toDouble() > 300);
}

// The window's backup comes first (the earlier one kept as oldback.bkp), then the image; the
// backup of the present name can be written back afterwards, though that very write's
// read-back replaces it.
void TestCliFirmware::writeBacksUpFirstAndAnEarlierFirmwareGoesBack()
{
    Site site;
    QVERIFY(site.start());
    const Result write = site.cli({"--json", "firmware", "write", site.image, "--yes"});
    QVERIFY2(write.code == 0, qPrintable(write.describe()));
    const QJsonObject result = write.json().toObject();
    QCOMPARE(result["written"].toString(), site.image);
    QCOMPARE(result["backup"].toString(), site.backupPath());
    QVERIFY(!result.contains("old_backup"));
    QCOMPARE(result["firmware_before"].toString(), "1.23");
    QCOMPARE(result["firmware"].toString(), "1.23");
    QCOMPARE(flashOf(readFile(site.backupPath())), site.formerFlash);
    // The memories were saved beside the backup; the firmware kept them, so none is written back.
    QCOMPARE(result["memories"].toString(), site.memoriesPath());
    QCOMPARE(result["memories_restored"].toString(), "unchanged");
    const QByteArray saved = readFile(site.memoriesPath());
    QVERIFY(saved.contains("memory 1 repeat 30 text \"VVV DE QZ BEACON\""));
    QVERIFY(!site.memoriesWrittenBack(saved));
    // Both are the owner's alone, whatever the umask.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther;
    QCOMPARE(QFileInfo(site.backupPath()).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(site.memoriesPath()).permissions() & others, QFileDevice::Permissions());
    // Without a terminal the progress is plain lines on standard error.
    const QString progress = QString::fromUtf8(write.err);
    QVERIFY2(!progress.contains(u'\r'), qPrintable(progress));
    QVERIFY2(progress.indexOf("read-back 100%\n") >= 0 &&
                 progress.indexOf("read-back 100%\n") < progress.indexOf("write 0%\n") &&
                 progress.indexOf("write 0%\n") < progress.indexOf("write 100%\n"),
             qPrintable(progress));

    const Result back = site.cli({"firmware", "write", site.backupPath(), "--yes"});
    QVERIFY2(back.code == 0, qPrintable(back.describe()));
    QVERIFY2(back.out.contains("written:           " + site.backupPath().toUtf8() + "\n"),
             back.out.constData());
    QVERIFY(back.out.contains("old_backup:        " + site.oldBackupPath().toUtf8() + "\n"));
    QVERIFY(back.out.contains("memories_restored: unchanged\n"));
    QCOMPARE(flashOf(readFile(site.oldBackupPath())), site.formerFlash);
    // The second backup shows what the first write left in the unit.
    QByteArray written = site.formerFlash;
    written.replace(0, site.firmware.size(), site.firmware);
    QCOMPARE(flashOf(readFile(site.backupPath())), written);
    QCOMPARE(site.flashAfter(), site.formerFlash);
}

// At a terminal the question names the unit, the image and the backup; anything but yes
// sends nothing after the identification.
void TestCliFirmware::questionOnATerminal()
{
    Site site;
    QVERIFY(site.start({"--boot-ms", "100"}));
    Terminal terminal;
    QVERIFY(!terminal.slavePath().isEmpty());
    QProcess process;
    terminal.start(process, site, {"firmware", "write", site.image});
    const QByteArray question = terminal.readUntil("[y/N] ", 15000);
    QVERIFY2(question.contains("The DA10 S/N 50731 with firmware 1.23 on " +
                               site.sim.slavePath().toUtf8() + " gets " + site.image.toUtf8()),
             question.constData());
    QVERIFY(question.contains("backed up first to " + site.backupPath().toUtf8()));
    QVERIFY(question.contains("Write new firmware binary file to Your device. Are You sure ?"));
    terminal.type("n\n");
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(terminal.readUntil("answer was not yes", 5000).contains("not written"));
    QTest::qWait(200);
    QCOMPARE(site.opens(), 1);
    QVERIFY(site.sim.received().isEmpty());
    QVERIFY(!QFile::exists(site.backupPath()));
}

void TestCliFirmware::refusedBeforeThePortOpens_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");

    const QByteArray none;
    QTest::newRow("no --yes and no terminal")
        << QStringList{"firmware", "write", "IMAGE"} << none
        << "standard input is not a terminal: give --yes to write without asking";
    QTest::newRow("no --yes in a script from standard input")
        << QStringList{"run", "-"} << QByteArray("info\nfirmware write 'IMAGE'\n")
        << "line 2: firmware write asks before it writes";
    QTest::newRow("not Intel HEX")
        << QStringList{"firmware", "write", "FILE", "--yes"}
        << QByteArray("MZ\x90\x00 not a hex file\n") << "is not a valid firmware image (line 1)";
    QTest::newRow("too big for the flash")
        << QStringList{"firmware", "write", "FILE", "--yes"} << toIntelHex(pattern(Flash + 16, 3))
        << "is not a valid firmware image";
    QTest::newRow("empty image") << QStringList{"firmware", "write", "FILE", "--yes"} << hexEnd()
                                 << "holds no data";
    QTest::newRow("missing image")
        << QStringList{"firmware", "write", "/nonexistent/41100130.hex", "--yes"} << none
        << "the firmware file /nonexistent/41100130.hex does not exist";
    QTest::newRow("backup into a missing folder")
        << QStringList{"firmware", "backup", "/nonexistent/unit.bkp"} << none
        << "the folder of /nonexistent/unit.bkp does not exist";
    QTest::newRow("no action") << QStringList{"firmware"} << none
                               << "firmware: missing backup, write or recover";
    QTest::newRow("unknown action")
        << QStringList{"firmware", "erase"} << none << "unknown action \"erase\"";
    QTest::newRow("write without a file") << QStringList{"firmware", "write", "--yes"} << none
                                          << "firmware write: missing firmware file";
}

// Nothing reaches the unit, not even the reset of opening its port, and no file is touched.
void TestCliFirmware::refusedBeforeThePortOpens()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);

    Site site;
    QVERIFY(site.start({"--boot-ms", "100"}));
    const QString path = site.root.filePath(QStringLiteral("image.hex"));
    if (!file.isNull() && arguments.contains("FILE")) {
        QVERIFY(writeFile(path, file));
        arguments.replace(arguments.indexOf("FILE"), path);
    }
    arguments.replaceInStrings("IMAGE", site.image);
    file.replace("IMAGE", site.image.toUtf8());
    const Result result = site.cli(arguments, arguments.contains("-") ? file : QByteArray());
    QVERIFY2(result.code == 2, qPrintable(result.describe()));
    QVERIFY2(QString::fromUtf8(result.err).contains(message), qPrintable(result.describe()));
    QVERIFY(result.out.isEmpty());
    QTest::qWait(200);
    QCOMPARE(site.opens(), 0);
    QVERIFY(site.sim.received().isEmpty());
    QCOMPARE(QDir(site.folder).entryList(QDir::Files), QStringList{"vesk-cli"});
    QCOMPARE(site.flashAfter(), site.formerFlash);
}

void TestCliFirmware::failures_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("backupMade");
    QTest::addColumn<bool>("memoriesSaved");

    QTest::newRow("no bootloader")
        << QStringList{"--no-bootloader"}
        << "reading back the present firmware failed: the device did not answer" << false << true;
    QTest::newRow("another model")
        << QStringList{"--model", "DA20"}
        << "the unit is a DA20: firmware is written to a DA10 only; nothing was touched" << false
        << false;
    QTest::newRow("memories not read")
        << QStringList{"--reply-delay", "3000"}
        << "the memories of the device could not be read before the update: the unit did not "
           "answer \"L\" within 2 s; nothing was touched"
        << false << false;
    QTest::newRow("page writes dropped")
        << QStringList{"--drop-writes"} << "writing the new firmware failed: verification failed"
        << true << true;
}

// A failed step: exit code 1 and its reason; no write without a backup; the flash as it was
// unless the write itself went wrong.
void TestCliFirmware::failures()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, message);
    QFETCH(bool, backupMade);
    QFETCH(bool, memoriesSaved);

    Site site;
    QVERIFY(site.start(simArguments));
    const Result result = site.cli({"--json", "firmware", "write", site.image, "--yes"});
    QVERIFY2(result.code == 1, qPrintable(result.describe()));
    QVERIFY2(QString::fromUtf8(result.err).contains(message), qPrintable(result.describe()));
    // No result: only the failure, as JSON.
    QCOMPARE(result.out.count('\n'), 1);
    QCOMPARE(result.json()["exit_code"].toInt(), 1);
    QVERIFY(result.json()["error"].toString().contains(message));
    QCOMPARE(QFileInfo(site.backupPath()).size() > 0, backupMade);
    // Saved before the port was given up, and named where the update went wrong after that.
    QCOMPARE(QFile::exists(site.memoriesPath()), memoriesSaved);
    QCOMPARE(result.err.contains("memories from before the update are saved in " +
                                 site.memoriesPath().toUtf8()),
             memoriesSaved);
    const QByteArray after = site.flashAfter();
    QCOMPARE(after.mid(site.firmware.size()), site.formerFlash.mid(site.firmware.size()));
    if (!backupMade)
        QCOMPARE(after, site.formerFlash);
}

void TestCliFirmware::failedReadBackKeepsEarlierFiles_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("write, no bootloader")
        << QStringList{"--no-bootloader"} << QStringList{"firmware", "write", "IMAGE", "--yes"};
    QTest::newRow("backup, wrong baud rate")
        << QStringList{"--bootloader-baud", "115200"} << QStringList{"firmware", "backup"};
    QTest::newRow("backup FILE, no bootloader")
        << QStringList{"--no-bootloader"} << QStringList{"firmware", "backup", "FILE"};
}

// Two failing runs in a row: the backups, a named FILE and an earlier memory snapshot hold what
// they held; a write saves the memories it read beside that snapshot and names that file.
void TestCliFirmware::failedReadBackKeepsEarlierFiles()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QStringList, arguments);

    Site site;
    QVERIFY(site.start(simArguments));
    const QString file = site.folder + QStringLiteral("/unit 7.bkp");
    arguments.replaceInStrings("IMAGE", site.image);
    arguments.replaceInStrings("FILE", file);
    QVERIFY(writeFile(site.backupPath(), toIntelHex(pattern(Flash, 7))));
    QVERIFY(writeFile(site.oldBackupPath(), toIntelHex(pattern(Flash, 8))));
    QVERIFY(writeFile(file, toIntelHex(pattern(Flash, 9))));
    QVERIFY(writeFile(site.memoriesPath(), "VESK memory file 1\n# an earlier unit's memories\n"));
    const QMap<QString, QByteArray> earlier = filesIn(site.folder);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        const Result result = site.cli(arguments);
        QVERIFY2(result.code == 1, qPrintable(result.describe()));
        QVERIFY2(result.err.contains("reading back the present firmware failed: the device did "
                                     "not answer the programmer"),
                 qPrintable(result.describe()));
        QMap<QString, QByteArray> now = filesIn(site.folder);
        for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
            QCOMPARE(now.take(it.key()), it.value());
        if (arguments.contains("write")) {
            QVERIFY2(now.size() == 1, qPrintable(now.keys().join(" ")));
            const QString saved = site.folder + '/' + now.firstKey();
            QVERIFY2(result.err.contains("memories from before the update are saved in " +
                                         saved.toUtf8()),
                     qPrintable(result.describe()));
            QCOMPARE(readFile(saved), site.exportMemories());
        } else {
            QCOMPARE(now.keys(), QStringList());
        }
    }
    QCOMPARE(site.flashAfter(), site.formerFlash);
}

QTEST_GUILESS_MAIN(TestCliFirmware)
#include "tst_clifirmware.moc"
