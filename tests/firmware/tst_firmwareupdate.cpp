// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware procedure without a window, as the command-line program drives it: a scripted
// programmer and a recording host. Links no widgets.
#include "firmware/firmwareupdate.h"
#include "firmwarefakes.h"
#include "hexfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;
using namespace vesk::test;

namespace {

using Status = FirmwareOutcome::Status;

// A DA10 with firmware 1.23 on a port, a program folder and a folder holding an image; every
// signal of the procedure is written into the log the fakes share.
struct Procedure {
    // The order of these members matters, as they are built from top to bottom: the paths need
    // root, the fakes need log, and update needs shared, host, runner and timer. They are
    // destroyed in reverse, so update goes before what it works with.
    QTemporaryDir root;
    QString programFolder = root.filePath(QStringLiteral("program"));
    // The blank in the name checks that the path reaches the programmer as part of one argument.
    QString imagePath = root.filePath(QStringLiteral("restore image.hex"));
    QStringList log;
    FakeHost host{log};
    FakeRunner runner{log};
    SharedState shared;
    WaitTimer timer;
    FirmwareUpdate update{shared, host, runner, timer};
    QList<QPair<FirmwareStep, int>> progress;

    Procedure()
    {
        QDir().mkpath(programFolder);
        // Model and version decide the backup's name: DA10 with 1.23 leads to 82100123.bkp, as
        // backupPath below expects. They are set after update was built, so update has to read
        // shared when a call is made.
        shared.deviceModel = QStringLiteral("DA10");
        shared.firmwareVersion = QStringLiteral("1.23");
        writeFile(imagePath, smallFirmware());
        update.setProgramFolder(programFolder);
        // Two seconds keep a run that hangs from holding up the tests, and they appear as \"2 s\"
        // in the expected reason.
        update.setRunLimit(2000);
        // These signals go into the same list as the calls on the fakes, so one comparison checks
        // their order against the port, the timer and the runs.
        QObject::connect(&update, &FirmwareUpdate::started, [this] { log << "started"; });
        QObject::connect(&update, &FirmwareUpdate::concluded,
                         [this](const FirmwareOutcome &) { log << "concluded"; });
        QObject::connect(
            &update, &FirmwareUpdate::progressed,
            [this](FirmwareStep step, int percent) { progress << qMakePair(step, percent); });
    }

    // Spelled out here instead of asked from update, so that a wrong name chosen by the procedure
    // shows up.
    QString backupPath() const { return programFolder + QStringLiteral("/82100123.bkp"); }
    QString oldBackupPath() const { return programFolder + QStringLiteral("/oldback.bkp"); }

    // The read-back went to a file of its own beside backup, gone once the call has returned.
    bool readBackBeside(const QString &backup) const
    {
        // For 82100123.bkp the read-back file must be in the same folder and be called
        // 82100123.bkp. plus an ending. In one folder it can take the backup's place by a rename
        // within one file system.
        const QFileInfo file(readBackFileOf(runner.arguments.value(0)));
        return file.absolutePath() == QFileInfo(backup).absolutePath() &&
               file.fileName().startsWith(QFileInfo(backup).fileName() + '.') && !file.exists();
    }

    // What the write run found in its image file when it started.
    void recordWrittenImage()
    {
        // The probe runs as a programmer run starts. The read-back yields an empty string, so in a
        // write call probed entry 0 is empty and entry 1 holds the image.
        runner.probe = [this] {
            const QString operation = runner.arguments.last().value(12);
            if (!operation.startsWith(QLatin1String("flash:w:")))
                return QString();
            // Cuts the path out of the operation: \"flash:w:\" has 8 characters and \":i\" has 2.
            // From flash:w:/tmp/x.hex:i with its 20 characters, mid(8, 10) leaves /tmp/x.hex.
            // Latin-1 maps each byte to one character, so comparing the strings compares the
            // bytes.
            return QString::fromLatin1(readFile(operation.mid(8, operation.size() - 10)));
        };
    }

    // The percentages reported for one run, in order.
    QList<int> percents(FirmwareStep step) const
    {
        // Filters by step, because a write call reports two climbs in one list and their numbers
        // would not be in order when taken together.
        QList<int> seen;
        for (const auto &[s, percent] : progress) {
            if (s == step)
                seen << percent;
        }
        return seen;
    }
};

// How a read-back run fails.
enum class ReadBackFault {
    CannotStart,
    NoBootloader,
    Crashes,
    FailsAfterWriting,
    WritesNothing,
    Hangs
};

// Turns a fault into the script of one programmer run. The result differs from a default
// ScriptedRun just in the fields that make up the fault.
ScriptedRun failingReadBack(ReadBackFault fault)
{
    ScriptedRun run;
    // A default run leaves a good backup. Clearing it makes the faults below leave no file, except
    // the one that sets its own content.
    run.backup.clear();
    switch (fault) {
    case ReadBackFault::CannotStart:
        run.startFails = true;
        break;
    case ReadBackFault::NoBootloader:
        run.exitCode = 1;
        run.output = "avrdude warning: attempt 10 of 10: not in sync: resp=0x9e\n"
                     "avrdude error: unable to open programmer stk500v1 on port /dev/ttyVESK7\n";
        break;
    case ReadBackFault::Crashes:
        run.crashes = true;
        break;
    case ReadBackFault::FailsAfterWriting:
        run.exitCode = 1;
        run.output = "avrdude error: read failed at address 0x4000\n";
        // What is left behind is well-formed Intel HEX with two bytes of data, so the content
        // looks fine and the exit status has to give the failure away.
        run.backup = hexRecord(0, QByteArray::fromHex("0C94")) + hexEnd();
        break;
    // Nothing more to set: the run ends like a good one, and the absent file is the whole fault.
    case ReadBackFault::WritesNothing:
        break;
    case ReadBackFault::Hangs:
        run.neverEnds = true;
        break;
    }
    return run;
}

// Equal neighbours are allowed, so 0, 20, 20, 100 passes while 0, 90, 50, 100 fails. An empty list
// fails as well, which catches a run that reported no progress.
bool rising(const QList<int> &percents)
{
    return !percents.isEmpty() && percents.first() == 0 && percents.last() == 100 &&
           std::is_sorted(percents.cbegin(), percents.cend());
}

} // namespace

// Slots that run the procedure build a Procedure of their own, so scripts, files and log start
// fresh for each test and for each row of a table. The usual pattern is to prepare files and the
// runner's script, make one call, then compare the outcome, the log and the files left on disk.
class TestFirmwareUpdate : public QObject {
    Q_OBJECT
private slots:
    // With German as the default locale, numbers put into reasons or stage texts through it could
    // look different from the strings expected here.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void writeTakesAnyValidImage();
    void writeFromABackupItReplaces_data();
    void writeFromABackupItReplaces();
    void backupsKeptInTheirOwnFolder();
    void refusalsTouchNothing_data();
    void refusalsTouchNothing();
    void backUpAloneRotatesAndNeverWrites();
    void backUpIntoAGivenFile();
    void failedBackUpKeepsTheFileThatWasThere();
    void failedReadBackKeepsEveryFile_data();
    void failedReadBackKeepsEveryFile();
    void backupThatCannotBePutInPlaceIsUndone();
    void progressHeldWhileTheRunComplains();
    void progressStopsShortOfTheEndUntilTheRunEnds();
    void secondCallDuringARunIsRefused();
};

// Checks, the port given up, read-back, write, the outcome told while the port is still apart,
// then the port and timer back; the progress of each run rises from 0 to 100.
void TestFirmwareUpdate::writeTakesAnyValidImage()
{
    Procedure p;
    QSignalSpy stages(&p.update, &FirmwareUpdate::stageChanged);
    const FirmwareOutcome outcome = p.update.write(p.imagePath);

    QCOMPARE(outcome.status, Status::Succeeded);
    QVERIFY(outcome.why.isEmpty());
    QVERIFY(outcome.reopenError.isEmpty());
    // The full order of a good write. concluded stands before reopenPort, so a listener hears the
    // outcome while the programmer's run is over but the port is still closed.
    QCOMPARE(p.log,
             (QStringList{"started", "pauseTicks", "closePort", "start:flash:r", "end",
                          "start:flash:w", "end", "concluded", "reopenPort", "resumeTicks"}));
    // The image is not one of the backups about to be replaced, so the programmer is given its own
    // path. The closing :i tells avrdude that the file is Intel HEX.
    QCOMPARE(p.runner.arguments.value(1).value(12), "flash:w:" + p.imagePath + ":i");
    QCOMPARE(readFile(p.backupPath()), ScriptedRun{}.backup);
    // The two runs are checked apart, since the percentage starts again at 0 when the write
    // begins.
    QVERIFY(rising(p.percents(FirmwareStep::ReadBack)));
    QVERIFY(rising(p.percents(FirmwareStep::Write)));
    QCOMPARE(stages.first().first().toString(), QStringLiteral("Resetting connection..."));
    QCOMPARE(stages.last().first().toString(), QStringLiteral("Uploading..100%"));
}

// An installed program keeps its backups in the user's folder, yet finds the programmer beside
// itself; putting back the backup of the present name still writes what it held.
void TestFirmwareUpdate::backupsKeptInTheirOwnFolder()
{
    Procedure p;
    const QString backups = p.root.filePath(QStringLiteral("user data"));
    QDir().mkpath(backups);
    // From here on two folders are in play: the programmer is still looked for in the program
    // folder, while backups go to this one.
    p.update.setBackupFolder(backups);
    // The image carries the very name that the new backup will take, so the procedure has to
    // secure its content before the read-back is put in place.
    const QString imagePath = backups + QStringLiteral("/82100123.bkp");
    const QByteArray chosen = smallFirmware();
    writeFile(imagePath, chosen);
    p.recordWrittenImage();

    const FirmwareOutcome outcome = p.update.write(imagePath);

    QCOMPARE(outcome.status, Status::Succeeded);
    QCOMPARE(p.runner.searchedFolder, p.programFolder);
    QCOMPARE(p.update.backupPath(), imagePath);
    QVERIFY(p.readBackBeside(imagePath));
    QCOMPARE(p.runner.probed.value(1), QString::fromLatin1(chosen));
    // After the call the names have moved on: 82100123.bkp holds what was read from the device,
    // and the chosen image is now found in oldback.bkp.
    QCOMPARE(readFile(imagePath), ScriptedRun{}.backup);
    QCOMPARE(readFile(backups + QStringLiteral("/oldback.bkp")), chosen);
    // Nothing may be written beside an installed program, not even a temporary file that stays
    // behind.
    QVERIFY(QDir(p.programFolder).isEmpty());
}

void TestFirmwareUpdate::writeFromABackupItReplaces_data()
{
    QTest::addColumn<QString>("image");
    QTest::newRow("backup of the present name") << "82100123.bkp";
    QTest::newRow("the generation before") << "oldback.bkp";
}

// Putting an earlier firmware back from its backup writes that backup's content, although the
// read-back before the write renames or deletes the very file.
void TestFirmwareUpdate::writeFromABackupItReplaces()
{
    QFETCH(QString, image);
    Procedure p;
    const QByteArray chosen = smallFirmware();
    const QByteArray other = hexRecord(0, QByteArray::fromHex("01020304")) + hexEnd();
    const QString imagePath = p.programFolder + '/' + image;
    // Whichever file is the image, the other one exists too, so both rows go through a full
    // rotation with two generations present.
    const QString otherPath = imagePath == p.backupPath() ? p.oldBackupPath() : p.backupPath();
    writeFile(imagePath, chosen);
    writeFile(otherPath, other);
    // Read before the call, because the rotation moves it: in the first row this is the chosen
    // image, in the second the other one. Either way it must end up in oldback.bkp.
    const QByteArray formerBackup = readFile(p.backupPath());
    p.recordWrittenImage();

    const FirmwareOutcome outcome = p.update.write(imagePath);

    QCOMPARE(outcome.status, Status::Succeeded);
    // Entry 1 is the write run. It must have found the chosen content, although by then the file
    // under imagePath had been replaced.
    QCOMPARE(p.runner.probed.value(1), QString::fromLatin1(chosen));
    QCOMPARE(readFile(p.backupPath()), ScriptedRun{}.backup);
    QCOMPARE(readFile(p.oldBackupPath()), formerBackup);
}

void TestFirmwareUpdate::refusalsTouchNothing_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("givePath");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("why");

    // A different model has a status of its own and no expected reason. The empty string is
    // contained in any text, so the check of the reason passes for this row whatever it says.
    QTest::newRow("another model")
        << "DA20" << smallFirmware() << true << int(Status::AnotherModel) << "";
    // The model fits and a valid image is on disk; the call simply gets an empty path, so the
    // refusal is due to the missing choice alone.
    QTest::newRow("no image given") << "DA10" << smallFirmware() << false << int(Status::Refused)
                                    << "No firmware file is selected.";
    QTest::newRow("not Intel HEX") << "DA10" << QByteArray("\x0C\x94\x34\x00", 4) << true
                                   << int(Status::Refused) << "not a valid firmware image";
    // Flash ends at 0x7FFF, so one byte at 0x8000 is the smallest step outside it.
    QTest::newRow("past 32 KB") << "DA10" << hexRecord(0x8000, "\x11") + hexEnd() << true
                                << int(Status::Refused) << "not a valid firmware image";
}

void TestFirmwareUpdate::refusalsTouchNothing()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, image);
    QFETCH(bool, givePath);
    QFETCH(int, status);
    QFETCH(QString, why);

    Procedure p;
    // Changed after Procedure set DA10, which works because the procedure looks at shared when
    // write is called.
    p.shared.deviceModel = model;
    writeFile(p.imagePath, image);
    writeFile(p.oldBackupPath(), "older");
    const FirmwareOutcome outcome = p.update.write(givePath ? p.imagePath : QString());

    QCOMPARE(int(outcome.status), status);
    QVERIFY2(outcome.why.contains(why), qPrintable(outcome.why));
    // A refusal still reports its outcome through concluded, but started is absent, the port stays
    // open and the timer keeps running.
    QCOMPARE(p.log, QStringList{"concluded"});
    QVERIFY(p.runner.arguments.isEmpty());
    QCOMPARE(readFile(p.oldBackupPath()), QByteArray("older"));
}

// Without a file name, backUp replaces the program's own backup and moves the former one up:
// previous goes to oldback.bkp, and the content older is dropped.
void TestFirmwareUpdate::backUpAloneRotatesAndNeverWrites()
{
    Procedure p;
    writeFile(p.backupPath(), "previous");
    writeFile(p.oldBackupPath(), "older");
    const FirmwareOutcome outcome = p.update.backUp();

    QCOMPARE(outcome.status, Status::Succeeded);
    // The same frame as for a write, with one run in it. The absence of start:flash:w is the point
    // of this comparison.
    QCOMPARE(p.log, (QStringList{"started", "pauseTicks", "closePort", "start:flash:r", "end",
                                 "concluded", "reopenPort", "resumeTicks"}));
    QVERIFY(p.readBackBeside(p.backupPath()));
    // Procedure sets no baud rate, so this is the rate used when none was chosen.
    QCOMPARE(p.runner.arguments.value(0).value(9), QStringLiteral("57600"));
    QCOMPARE(readFile(p.backupPath()), ScriptedRun{}.backup);
    QCOMPARE(readFile(p.oldBackupPath()), QByteArray("previous"));
    QVERIFY(rising(p.percents(FirmwareStep::ReadBack)));
    QVERIFY(p.percents(FirmwareStep::Write).isEmpty());
}

// A file named by the caller is simply replaced. The program's own two backups take no part:
// previous stays where it is, and no oldback.bkp appears.
void TestFirmwareUpdate::backUpIntoAGivenFile()
{
    Procedure p;
    writeFile(p.backupPath(), "previous");
    const QString target = p.root.filePath(QStringLiteral("site a/unit 7.hex"));
    // The folder has to exist before writeFile can put the stale file there.
    QDir().mkpath(p.root.filePath(QStringLiteral("site a")));
    writeFile(target, "stale");
    const FirmwareOutcome outcome = p.update.backUp(target);

    QCOMPARE(outcome.status, Status::Succeeded);
    QVERIFY(p.readBackBeside(target));
    QCOMPARE(readFile(target), ScriptedRun{}.backup);
    QCOMPARE(readFile(p.backupPath()), QByteArray("previous"));
    QVERIFY(!QFile::exists(p.oldBackupPath()));
}

// A read-back that ends well but writes nothing must neither pass off the file that was there
// nor lose it.
void TestFirmwareUpdate::failedBackUpKeepsTheFileThatWasThere()
{
    Procedure p;
    const QString target = p.root.filePath(QStringLiteral("unit.hex"));
    writeFile(target, "stale");
    ScriptedRun silent;
    silent.backup.clear();
    // The script holds one entry per programmer run; this call makes one, the read-back.
    p.runner.script = {silent};
    const FirmwareOutcome outcome = p.update.backUp(target);

    QCOMPARE(outcome.status, Status::Failed);
    QVERIFY2(outcome.why.contains("no backup was written"), qPrintable(outcome.why));
    QCOMPARE(readFile(target), QByteArray("stale"));
    // The last three entries are the same as after success: a failure must also end with the port
    // reopened and the timer resumed, or the program would stay cut off from the device.
    QCOMPARE(p.log.mid(p.log.size() - 3), (QStringList{"concluded", "reopenPort", "resumeTicks"}));
    QVERIFY(p.host.portOpen);
    QVERIFY(p.host.timerRunning);
}

void TestFirmwareUpdate::secondCallDuringARunIsRefused()
{
    Procedure p;
    FirmwareOutcome inner;
    // The probe is called from inside the outer call's runs, which puts the second call right into
    // the middle of the first. It happens at the read-back and again at the write, and inner keeps
    // the later result.
    p.runner.probe = [&] {
        inner = p.update.backUp();
        return QString();
    };
    const FirmwareOutcome outer = p.update.write(p.imagePath);

    QCOMPARE(outer.status, Status::Succeeded);
    QCOMPARE(inner.status, Status::Refused);
    QVERIFY(!inner.why.isEmpty());
    // Two runs belong to the outer call, its read-back and its write, so the refused calls started
    // nothing.
    QCOMPARE(p.runner.arguments.size(), 2);
    // Unlike a refusal while idle, this one emits no concluded. A listener would otherwise take
    // the outer update to be over while it is still writing.
    QCOMPARE(p.log.count("concluded"), 1);
}

void TestFirmwareUpdate::failedReadBackKeepsEveryFile_data()
{
    // The value selects the call: write takes the image, backup stands for backUp without a name,
    // and backup FILE for backUp into a named file.
    QTest::addColumn<QString>("call");
    QTest::addColumn<ReadBackFault>("fault");
    QTest::addColumn<QString>("why");

    QTest::newRow("write, no bootloader")
        << "write" << ReadBackFault::NoBootloader << "the device did not answer the programmer";
    QTest::newRow("write, nothing read")
        << "write" << ReadBackFault::WritesNothing << "no backup was written";
    // The run never ends by itself, so the 2000 ms limit set by Procedure stops it and supplies
    // the 2 s in the reason.
    QTest::newRow("write, stopped at its bound")
        << "write" << ReadBackFault::Hangs << "did not finish within 2 s and was stopped";
    QTest::newRow("backup, programmer cannot start")
        << "backup" << ReadBackFault::CannotStart << "could not be started";
    QTest::newRow("backup, crashed") << "backup" << ReadBackFault::Crashes << "ended abnormally";
    QTest::newRow("backup FILE, failed after writing part")
        << "backup FILE" << ReadBackFault::FailsAfterWriting << "read failed at address 0x4000";
    QTest::newRow("backup FILE, nothing read")
        << "backup FILE" << ReadBackFault::WritesNothing << "no backup was written";
}

// Two failing read-backs in a row: after each, every earlier file holds what it held, nothing is
// left beside them, and no write was started.
void TestFirmwareUpdate::failedReadBackKeepsEveryFile()
{
    QFETCH(QString, call);
    QFETCH(ReadBackFault, fault);
    QFETCH(QString, why);

    Procedure p;
    // Placed in the program folder so that the listing further down covers the named file and
    // anything left beside it.
    const QString named = p.programFolder + QStringLiteral("/unit 7.hex");
    const QList<QPair<QString, QByteArray>> earlier{
        {p.backupPath(), "previous"}, {p.oldBackupPath(), "older"}, {named, "mine"}};
    for (const auto &[path, content] : earlier)
        QVERIFY(writeFile(path, content));
    // One failing entry for each attempt; a run left to the default script would succeed and
    // replace a backup.
    p.runner.script = {failingReadBack(fault), failingReadBack(fault)};

    // A second attempt makes the loss plain: if a failed run still moved the backups on, two of
    // them in a row would push out both previous and older.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const FirmwareOutcome outcome = call == "write"
                                            ? p.update.write(p.imagePath)
                                            : p.update.backUp(call == "backup" ? QString() : named);
        QCOMPARE(outcome.status, Status::Failed);
        QVERIFY2(outcome.why.contains(why), qPrintable(outcome.why));
        for (const auto &[path, content] : earlier)
            QCOMPARE(readFile(path), content);
        // The exact list of names would reveal a read-back file that was not removed.
        QCOMPARE(QDir(p.programFolder).entryList(QDir::Files, QDir::Name),
                 (QStringList{"82100123.bkp", "oldback.bkp", "unit 7.hex"}));
    }
    QCOMPARE(p.runner.arguments.size(), 2);
    // The second run was a read-back again, so the first failure did not lead on to a write.
    QVERIFY(!readBackFileOf(p.runner.arguments.at(1)).isEmpty());
    QVERIFY(p.host.portOpen && p.host.timerRunning);
}

// A read-back that succeeded but cannot take the backup's place (a folder holds its name): the
// earlier backup is put back as it was, nothing is left beside it, and nothing is written.
void TestFirmwareUpdate::backupThatCannotBePutInPlaceIsUndone()
{
    Procedure p;
    // Creates a folder under the backup's own name. The read-back file cannot be renamed onto it,
    // so the failure comes after a programmer run that went well.
    QVERIFY(QDir().mkpath(p.backupPath()));
    writeFile(p.oldBackupPath(), "older");
    const FirmwareOutcome outcome = p.update.write(p.imagePath);

    QCOMPARE(outcome.status, Status::Failed);
    QVERIFY2(outcome.why.contains("could not be put in place"), qPrintable(outcome.why));
    QCOMPARE(readFile(p.oldBackupPath()), QByteArray("older"));
    QVERIFY(QFileInfo(p.backupPath()).isDir());
    QCOMPARE(QDir(p.programFolder).entryList(QDir::Files), QStringList{"oldback.bkp"});
    // One run means the write was not started: without a backup in place, the device's flash must
    // stay as it is.
    QCOMPARE(p.runner.arguments.size(), 1);
}

// A unit that does not answer draws avrdude's complaints within a second, while avrdude goes on
// retrying: the progress stays at its start.
void TestFirmwareUpdate::progressHeldWhileTheRunComplains()
{
    Procedure p;
    // Longer than the 2000 ms of Procedure, so that after the complaint at 800 ms there is time
    // left in which progress would climb if it were not held.
    p.update.setRunLimit(3000);
    ScriptedRun retrying;
    retrying.neverEnds = true;
    retrying.speaksAfterMs = 800;
    retrying.output = "avrdude warning: attempt 1 of 10: not in sync: resp=0x9e\n";
    p.runner.script = {retrying};
    QSignalSpy stages(&p.update, &FirmwareUpdate::stageChanged);

    QCOMPARE(p.update.backUp().status, Status::Failed);
    // One single 0 is expected: a value that does not change is not reported again, and a failed
    // run does not reach 100.
    QCOMPARE(p.percents(FirmwareStep::ReadBack), QList<int>{0});
    QStringList texts;
    for (const QList<QVariant> &stage : stages)
        texts << stage.first().toString();
    // The stage text stays on the first read-back text as well, so neither display moves while
    // avrdude retries.
    QCOMPARE(texts,
             (QStringList{"Resetting connection...", "Erasing and checking device memory..."}));
}

// A run that goes well shows 0 through its start-up, then no more than 90 until it has ended
// well; then 100.
void TestFirmwareUpdate::progressStopsShortOfTheEndUntilTheRunEnds()
{
    Procedure p;
    // The slow write takes 3000 ms, so the usual limit of 2000 ms would stop it and turn the
    // success into a failure.
    p.update.setRunLimit(5000);
    ScriptedRun slowWrite;
    slowWrite.durationMs = 3000; // twice the estimate for the small image
    // The first entry serves the read-back and the second the write.
    p.runner.script = {ScriptedRun{}, slowWrite};
    QElapsedTimer sinceStart;
    p.runner.probe = [&] {
        // Restarted at the start of both runs, so during the write the clock counts from the
        // write's own start.
        sinceStart.start();
        return QString();
    };
    QList<QPair<qint64, int>> seen; // ms since the write run started, percent
    connect(&p.update, &FirmwareUpdate::progressed, [&](FirmwareStep step, int percent) {
        if (step == FirmwareStep::Write)
            seen << qMakePair(sinceStart.elapsed(), percent);
    });
    QCOMPARE(p.update.write(p.imagePath).status, Status::Succeeded);

    QVERIFY(!seen.isEmpty());
    // The final 100 is taken out of the list, so that the loop below sees just what was shown
    // while the run was still going.
    QCOMPARE(seen.takeLast().second, 100);
    int highest = 0;
    for (const auto &[ms, percent] : seen) {
        // Start-up takes up the first 1500 ms of the estimate. The check stops at 1400 because
        // this clock and the procedure's own do not start at exactly the same moment.
        if (ms < 1400)
            QCOMPARE(percent, 0);
        highest = std::max(highest, percent);
    }
    // Equality checks both sides: the write outlasts its estimate, so the value must get to 90,
    // and it must not go beyond that before the end.
    QCOMPARE(highest, 90);
}

// Creates a QCoreApplication, which gives the timers an event loop without needing a display. A
// test added here cannot use widgets.
QTEST_GUILESS_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
