// SPDX-License-Identifier: GPL-3.0-or-later
// The plain steps of a firmware update: the firmware file check, the programmer's outcome in
// words, the progress texts and estimate, the memory snapshot's name, and the process runner.
#include "firmware/firmwareimage.h"
#include "firmware/keptfiles.h"
#include "firmware/programmeroutcome.h"
#include "firmware/toolrunner.h"
#include "firmware/uploadstages.h"
#include "hexfixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;
using namespace vesk::test;

// Checks the building blocks of a firmware update one at a time, without a device: functions that
// judge a file or turn numbers and programmer output into texts, then a ProcessToolRunner that
// starts real programs. The table-driven tests come in pairs: Qt Test calls the slot ending in
// _data first, then runs its namesake once per row. Tests that need files make them in a temporary
// folder of their own, so nothing passes from one test to the next but the default locale set at
// the start. Where a runner test starts a program, it waits for finished or calls stop before it
// reads the result from run().
class TestFirmwareSteps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void firmwareFile_data();
    void firmwareFile();
    void folderIsNoFile();

    void failureInWords_data();
    void failureInWords();

    void readBackTexts_data();
    void readBackTexts();
    void uploadTexts_data();
    void uploadTexts();
    void estimatesGrowWithWorkAndStayInRange();
    void progressWhileARunGoesOn_data();
    void progressWhileARunGoesOn();
    void complaintsWhileARunGoesOn_data();
    void complaintsWhileARunGoesOn();

    void snapshotNeverReplacesOtherMemories_data();
    void snapshotNeverReplacesOtherMemories();

    void runnerPrefersProgramFolder();
    void runnerPassesArgumentsWhole();
    void runnerReportsExitAndOutput();
    void runnerReportsProgramThatCannotStart();
    void runnerStopsARunningTool();
};

// The bytes column is compared for valid rows and the why column for the others, so the zeros and
// empty strings elsewhere are fillers that no check reads.
void TestFirmwareSteps::firmwareFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("why");

    QTest::newRow("small image") << smallFirmware() << true << qint64(32) << QString();
    // The size reaches from address 0 to the last byte used and does not count the data bytes: a
    // single byte at 0x7FFF gives 0x8000, which is 32768. The next row adds one byte, lands on
    // 0x8000 and must be refused.
    QTest::newRow("last byte of flash") << hexRecord(0x7FFF, QByteArray(1, '\x55')) + hexEnd()
                                        << true << qint64(0x8000) << QString();
    QTest::newRow("one byte past flash") << hexRecord(0x7FFF, QByteArray(2, '\x55')) + hexEnd()
                                         << false << qint64(0) << "not a valid firmware image";
    QTest::newRow("bad checksum") << QByteArray(":0100000055AB\n:00000001FF\n") << false
                                  << qint64(0) << "not a valid firmware image (line 1)";
    // The explicit length of 6 keeps the bytes behind the first zero byte; without it the array
    // would end at that zero, after three bytes.
    QTest::newRow("raw binary") << QByteArray("\x0C\x94\x34\x00\xFF\x00", 6) << false << qint64(0)
                                << "not a valid firmware image";
    // The data record is sound by itself. A file cut off between two records looks just like this,
    // so the missing end record alone must make the image invalid.
    QTest::newRow("no end record")
        << hexRecord(0, "AB") << false << qint64(0) << "not a valid firmware image";
    QTest::newRow("empty file") << QByteArray() << false << qint64(0)
                                << "not a valid firmware image";
    // Well-formed Intel HEX, so the format check passes and a different reason is expected: there
    // is nothing in it to write.
    QTest::newRow("only end record") << hexEnd() << false << qint64(0) << "holds no data";
}

// Writes the row's content to a file and lets checkFirmwareFile judge it, which returns the
// verdict and fills in either the size or the reason.
void TestFirmwareSteps::firmwareFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);
    QFETCH(qint64, bytes);
    QFETCH(QString, why);

    QTemporaryDir dir;
    // The name ends in .bin although the valid rows hold Intel HEX text, so the verdict has to
    // come from the content and not from the suffix.
    const QString path = dir.filePath("41100123.bin");
    QVERIFY(writeFile(path, content));
    qint64 size = 0;
    QString reason;
    QCOMPARE(checkFirmwareFile(path, &size, &reason), valid);
    if (valid) {
        QCOMPARE(size, bytes);
    } else {
        QVERIFY2(reason.contains(why), qPrintable(reason));
        // The path must be part of the reason, because the reason is what tells a user which file
        // was turned down.
        QVERIFY2(reason.contains(path), qPrintable(reason));
    }
}

// A folder's path exists on disk but must count as no file, both for the firmware check and for
// fileExists. The null size pointer shows that a caller who wants just the reason may leave the
// size out.
void TestFirmwareSteps::folderIsNoFile()
{
    QTemporaryDir dir;
    QString reason;
    QVERIFY(!checkFirmwareFile(dir.path(), nullptr, &reason));
    QVERIFY(reason.contains("does not exist"));
    QVERIFY(!fileExists(dir.path()));
    QVERIFY(!fileExists(dir.filePath("missing.bkp")));
    // An empty file still exists: fileExists tells about presence and says nothing about content.
    QVERIFY(writeFile(dir.filePath("there.bkp"), ""));
    QVERIFY(fileExists(dir.filePath("there.bkp")));
}

void TestFirmwareSteps::failureInWords_data()
{
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("words");

    const int exited = int(ToolRun::End::Exited);
    QTest::newRow("success") << exited << 0 << ""
                             << "";
    // The exit status decides first: with status 0 a warning in the output does not turn the run
    // into a failure, and the words stay empty.
    QTest::newRow("success with warnings") << exited << 0 << "avrdude warning: something minor\n"
                                           << "";
    // Two lines speak of the port here. The words come from the first, which carries the system's
    // own cause after its last colon; that cause ends up in the brackets.
    QTest::newRow("no such port")
        << exited << 1
        << "avrdude OS error: cannot open port /dev/ttyUSB0: No such file or directory\n"
           "avrdude error: unable to open programmer stk500v1 on port /dev/ttyUSB0\n"
        << "the port could not be opened: it is busy, denied or missing (No such file or "
           "directory)";
    QTest::newRow("port denied")
        << exited << 1 << "avrdude OS error: cannot open port COM3: Access is denied\n"
        << "the port could not be opened: it is busy, denied or missing (Access is denied)";
    QTest::newRow("not a serial port")
        << exited << 1
        << "avrdude OS error: cannot set attributes for port /dev/null: Inappropriate ioctl "
           "for device\n"
        << "the port could not be set up (Inappropriate ioctl for device)";
    QTest::newRow("backup folder not writable")
        << exited << 1
        << "avrdude OS error: file /opt/VESK/82100123.bkp is not writeable: Permission denied\n"
        << "the backup file could not be written (Permission denied)";
    QTest::newRow("firmware unreadable")
        << exited << 1
        << "avrdude OS error: file /media/fw/41100130.bin is not readable: No such file or "
           "directory\n"
        << "the firmware file could not be read (No such file or directory)";
    // This output also ends with \"unable to open programmer\", as the missing port's does. That
    // line therefore cannot tell the two apart; the lines about no response and lost sync must
    // lead to the silent device.
    QTest::newRow("silent device")
        << exited << 1
        << "avrdude error: programmer is not responding\n"
           "avrdude warning: attempt 10 of 10: not in sync: resp=0x00\n"
           "avrdude error: unable to open programmer stk500v1 on port /dev/pts/3\n"
        << "the device did not answer the programmer (no bootloader, wrong port or wrong baud "
           "rate)";
    QTest::newRow("verification")
        << exited << 1 << "avrdude error: verification mismatch\n"
        << "verification failed: the device's flash does not match the file";
    QTest::newRow("other chip") << exited << 1
                                << "avrdude error: expected signature for ATmega328P is 1E 95 0F\n"
                                << "the device's microcontroller is not an ATmega328P";
    // An error line that matches no known case is passed on without its \"avrdude error: \"
    // prefix, and the ordinary line before it is dropped. A new avrdude message thus still reaches
    // the user.
    QTest::newRow("unknown error line")
        << exited << 1 << "reading input file\navrdude error: something new went wrong\n"
        << "the programmer reported: something new went wrong";
    // With no output to quote, the exit status is all that is left to report.
    QTest::newRow("bare status") << exited << 2 << ""
                                 << "the programmer ended with status 2";
    QTest::newRow("could not start")
        << int(ToolRun::End::FailedToStart) << -1 << ""
        << "the programmer avrdude could not be started (execve: No such file or directory)";
    QTest::newRow("stopped") << int(ToolRun::End::Stopped) << -1 << ""
                             << "the programmer did not finish within 90 s and was stopped";
    // The 11 in exitCode must not show up in the words: after a crash the number is no exit status
    // that the program chose.
    QTest::newRow("crashed") << int(ToolRun::End::Crashed) << 11 << ""
                             << "the programmer ended abnormally";
    QTest::newRow("still running") << int(ToolRun::End::Running) << -1 << ""
                                   << "the programmer did not run to its end";
}

// Builds a ToolRun by hand from the row, so programmerFailure is tested without starting a
// process.
void TestFirmwareSteps::failureInWords()
{
    QFETCH(int, end);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, words);

    ToolRun run;
    run.end = ToolRun::End(end);
    run.exitCode = exitCode;
    run.output = output;
    // Set for every row, including those whose program did start. The expected words show that it
    // is used for FailedToStart and ignored otherwise.
    run.startError = QStringLiteral("execve: No such file or directory");
    // The limit is given in milliseconds and told in seconds, so 90 * 1000 becomes the \"90 s\" of
    // the stopped row.
    QCOMPARE(programmerFailure(run, 90 * 1000), words);
}

// Rows sit on both sides of a boundary: 299 permille still shows the first text and 300 the next.
// The overrun row is five times the estimate and must stay on the last text.
void TestFirmwareSteps::readBackTexts_data()
{
    QTest::addColumn<int>("permille");
    QTest::addColumn<QString>("text");

    QTest::newRow("start") << 0 << "Erasing and checking device memory...";
    QTest::newRow("just before 30%") << 299 << "Erasing and checking device memory...";
    QTest::newRow("30%") << 300 << "Set device registers...";
    QTest::newRow("40%") << 400 << "Saving old configuration...";
    QTest::newRow("60%") << 600 << "Preparing upload package...";
    QTest::newRow("overrun") << 5000 << "Preparing upload package...";
}

void TestFirmwareSteps::readBackTexts()
{
    QFETCH(int, permille);
    QFETCH(QString, text);
    // Scaled so that 1000 permille is the whole estimate: 299 * 20 gives 5980 ms of 20000, which
    // is 29.9 %.
    QCOMPARE(readBackStageText(qint64(permille) * 20, 20000), text);
}

// The shown number is the last step reached and not the exact share, so 17.9 % still reads 0%.
// Time past the estimate stays at 82%, since the text for 100% belongs to uploadDoneText and a
// finished run.
void TestFirmwareSteps::uploadTexts_data()
{
    QTest::addColumn<int>("permille");
    QTest::addColumn<QString>("text");

    QTest::newRow("start") << 0 << "Uploading...0%";
    QTest::newRow("negative clock") << -50 << "Uploading...0%";
    QTest::newRow("17.9%") << 179 << "Uploading...0%";
    QTest::newRow("18%") << 180 << "Uploading...18%";
    QTest::newRow("34%") << 340 << "Uploading...34%";
    QTest::newRow("51%") << 510 << "Uploading...51%";
    QTest::newRow("67%") << 670 << "Uploading...67%";
    QTest::newRow("82%") << 820 << "Uploading...82%";
    QTest::newRow("estimate passed") << 1000 << "Uploading...82%";
    QTest::newRow("far over") << 9000 << "Uploading...82%";
}

void TestFirmwareSteps::uploadTexts()
{
    QFETCH(int, permille);
    QFETCH(QString, text);
    QCOMPARE(uploadStageText(qint64(permille) * 30, 30000), text);
    QCOMPARE(uploadDoneText(), QStringLiteral("Uploading..100%"));
}

// Checks bounds and order instead of exact values, so the estimates can be tuned without touching
// this test.
void TestFirmwareSteps::estimatesGrowWithWorkAndStayInRange()
{
    // The whole flash at 57600 baud takes several seconds over the wire.
    QVERIFY(readBackEstimateMs() > 5000);
    // At ten bits per byte, 57600 baud carries 5760 bytes a second, so 32768 bytes take about 5.7
    // s. That is why the lower bound of 5 s holds.
    QVERIFY(readBackEstimateMs() < 30000);
    QVERIFY(writeEstimateMs(32768, 57600) > writeEstimateMs(1024, 57600));
    QVERIFY(writeEstimateMs(32768, 115200) < writeEstimateMs(32768, 57600));
    // Baud rates a settings file may give: none may overflow or divide by zero.
    for (qint32 baud : {0, -57600, 1, 300, 2147483647}) {
        const int estimate = writeEstimateMs(32768, baud);
        QVERIFY(estimate > 0);
        // A limit below the estimate would stop a run that is still on time. The hard case is 1
        // baud: 32768 bytes at ten bits make about 327,680,000 ms, and an int holds little more
        // than six times that.
        QVERIFY(runLimitMs(estimate) >= estimate);
    }
    // The programmer's own retries on a silent device take about 51 s; the bound must let
    // them finish so that its reason can be told.
    QVERIFY(runLimitMs(writeEstimateMs(32, 57600)) >= 60000);
}

// The percentage counts the transfer part alone and is capped at 90. At 3500 ms, 2000 of the 10000
// ms of transfer have passed, which gives 20 and the text step 18%.
void TestFirmwareSteps::progressWhileARunGoesOn_data()
{
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<bool>("complained");
    QTest::addColumn<int>("estimateMs");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");

    // An estimate of 1.5 s of start-up and 10 s of transfer.
    QTest::newRow("start") << 0 << false << 11500 << 0 << "Uploading...0%";
    QTest::newRow("negative clock") << -50 << false << 11500 << 0 << "Uploading...0%";
    QTest::newRow("end of the start-up") << 1500 << false << 11500 << 0 << "Uploading...0%";
    QTest::newRow("a fifth of the transfer") << 3500 << false << 11500 << 20 << "Uploading...18%";
    // This row tells shownMs from the plain clock: 6500 of 11500 ms would be 56 % and read 51%,
    // whereas half the transfer must read 34%.
    QTest::newRow("half the transfer") << 6500 << false << 11500 << 50 << "Uploading...34%";
    QTest::newRow("estimate reached") << 11500 << false << 11500 << 90 << "Uploading...82%";
    QTest::newRow("far over") << 600000 << false << 11500 << 90 << "Uploading...82%";
    QTest::newRow("complaint in the start-up") << 1000 << true << 11500 << 0 << "Uploading...0%";
    QTest::newRow("complaint held after it") << 30000 << true << 11500 << 0 << "Uploading...0%";
    // A complaint brings the result back to 0 even when the time alone would give 50, because
    // runProgress works from its three arguments and is not told what was shown before.
    QTest::newRow("complaint after climbing") << 6500 << true << 11500 << 0 << "Uploading...0%";
    // An estimate for zero bytes leaves hardly any transfer time after the start-up. The share
    // must then go to the cap of 90 without dividing by zero.
    QTest::newRow("image of no size")
        << 1600 << false << writeEstimateMs(0, 57600) << 90 << "Uploading...82%";
}

// Held at the start until the run is under way and while it complains; never the end before it
// has ended.
void TestFirmwareSteps::progressWhileARunGoesOn()
{
    QFETCH(int, elapsedMs);
    QFETCH(bool, complained);
    QFETCH(int, estimateMs);
    QFETCH(int, percent);
    QFETCH(QString, text);

    const RunProgress progress = runProgress(elapsedMs, complained, estimateMs);
    QCOMPARE(progress.percent, percent);
    // The text is made from shownMs and not from elapsedMs, which keeps the percentage and the
    // text in step while progress is held or capped.
    QCOMPARE(uploadStageText(progress.shownMs, estimateMs), text);
}

void TestFirmwareSteps::complaintsWhileARunGoesOn_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("complains");

    QTest::newRow("nothing yet") << "" << false;
    QTest::newRow("a harmless warning") << "avrdude warning: something minor\n" << false;
    // Both this line and the harmless one above are avrdude warnings, so the wording has to decide
    // and not the severity.
    QTest::newRow("an attempt out of sync")
        << "avrdude warning: attempt 1 of 10: not in sync: resp=0x9e\n"
        << true;
    QTest::newRow("a silent unit") << "avrdude error: programmer is not responding\n" << true;
    QTest::newRow("a port it cannot open")
        << "avrdude OS error: cannot open port /dev/ttyUSB0: No such file or directory\n"
        << true;
}

void TestFirmwareSteps::complaintsWhileARunGoesOn()
{
    QFETCH(QString, output);
    QFETCH(bool, complains);
    QCOMPARE(programmerComplains(output), complains);
}

// The memories to store are always \"now\". A file that already holds exactly this is chosen
// again; otherwise a free name is found, first the plain one, then one with date and time, then
// one with a counter.
void TestFirmwareSteps::snapshotNeverReplacesOtherMemories_data()
{
    QTest::addColumn<QStringList>("present"); // name|content
    QTest::addColumn<QString>("chosen");

    const QString stamped = QStringLiteral("82100123-20260116-153012.mem");
    QTest::newRow("none yet") << QStringList() << "82100123.mem";
    QTest::newRow("the same memories") << QStringList{"82100123.mem|now"} << "82100123.mem";
    QTest::newRow("other memories") << QStringList{"82100123.mem|before"} << stamped;
    QTest::newRow("other memories in that second too")
        << QStringList{"82100123.mem|before", stamped + "|cleared"}
        << "82100123-20260116-153012-2.mem";
    // The plain name is taken by other content, but an older stamped file holds \"now\", so its
    // name is returned and no further copy is needed.
    QTest::newRow("the same as an earlier one")
        << QStringList{"82100123.mem|before", "82100123-20250704-080000.mem|now",
                       "82100123-20251224-180000.mem|cleared"}
        << "82100123-20250704-080000.mem";
    QTest::newRow("the same as in that second")
        << QStringList{"82100123.mem|before", stamped + "|now"} << stamped;
    // The file starts with \"now\" but goes on, so comparing just the length of the new content
    // would wrongly call it the same.
    QTest::newRow("a longer file beginning alike")
        << QStringList{"82100123.mem|now and more"} << stamped;
    QTest::newRow("a folder of that name") << QStringList{"82100123.mem/"} << stamped;
}

void TestFirmwareSteps::snapshotNeverReplacesOtherMemories()
{
    QFETCH(QStringList, present);
    QFETCH(QString, chosen);

    QTemporaryDir folder;
    for (const QString &entry : present) {
        // An entry ending in a slash becomes a folder; others are split at the first bar into file
        // name and content.
        if (entry.endsWith(u'/'))
            QVERIFY(QDir(folder.path()).mkdir(entry.chopped(1)));
        else
            QVERIFY(writeFile(folder.filePath(entry.section(u'|', 0, 0)),
                              entry.section(u'|', 1).toUtf8()));
    }
    // A fixed time makes the stamp predictable: 16 January 2026, 15:30:12 becomes 20260116-153012.
    const QDateTime now(QDate(2026, 1, 16), QTime(15, 30, 12));
    QCOMPARE(snapshotPlace(folder.filePath("82100123.mem"), "now", now), folder.filePath(chosen));
}

void TestFirmwareSteps::runnerPrefersProgramFolder()
{
    QTemporaryDir dir;
    ProcessToolRunner runner;
    const QString beside = dir.filePath(programmerFileName());
    // The fallback is compared with Qt's own search of the PATH. Without an installed avrdude both
    // sides are empty, so the test does not depend on it.
    QCOMPARE(runner.findProgrammer(dir.path()),
             QStandardPaths::findExecutable(QStringLiteral("avrdude")));
    QVERIFY(writeFile(beside, "#!/bin/sh\nexit 0\n"));
    // Not executable: not taken.
    QCOMPARE(runner.findProgrammer(dir.path()),
             QStandardPaths::findExecutable(QStringLiteral("avrdude")));
    QFile::setPermissions(beside, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(runner.findProgrammer(dir.path()), beside);
}

void TestFirmwareSteps::runnerPassesArgumentsWhole()
{
    const QString printf = QStandardPaths::findExecutable(QStringLiteral("printf"));
    if (printf.isEmpty())
        QSKIP("printf is not installed");
    // Blanks, quotes, $(id) and an empty string would be split, expanded or lost if the arguments
    // passed through a shell or were joined into one command line.
    const QStringList arguments{"%s|", "flash:w:/tmp/a b/it's \"x\"/$(id);&|*.bin:i", "",
                                "two  blanks"};
    ProcessToolRunner runner;
    QSignalSpy finished(&runner, &ToolRunner::finished);
    QVERIFY(runner.start(printf, arguments));
    QVERIFY(finished.wait(30000));
    // printf repeats its format for the remaining arguments and ends each with a bar, so the empty
    // argument shows as two bars in a row and a split one would add a bar.
    QCOMPARE(runner.run().output, arguments.mid(1).join('|') + '|');
}

void TestFirmwareSteps::runnerReportsExitAndOutput()
{
    QTemporaryDir dir;
    const QString tool = dir.filePath("tool");
    // The script writes to both output streams and ends with 3, which shows that the output
    // collects both and that a nonzero status still counts as Exited.
    QVERIFY(writeFile(tool, "#!/bin/sh\necho to-out\necho 'avrdude error: to-err' >&2\nexit 3\n"));
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner);
    ProcessToolRunner runner;
    QSignalSpy finished(&runner, &ToolRunner::finished);
    QVERIFY(runner.start(tool, {}));
    QVERIFY(runner.isRunning() || finished.size() == 1);
    // The tool is so short that finished may already have come. QSignalSpy::wait looks for a
    // further signal, so waiting after the only one would run into the timeout.
    QVERIFY(finished.size() == 1 || finished.wait(30000));
    QCOMPARE(finished.size(), 1);
    const ToolRun run = runner.run();
    QCOMPARE(run.end, ToolRun::End::Exited);
    QCOMPARE(run.exitCode, 3);
    QVERIFY(run.output.contains("to-out"));
    QVERIFY(run.output.contains("avrdude error: to-err"));
    QVERIFY(!runner.isRunning());
}

void TestFirmwareSteps::runnerReportsProgramThatCannotStart()
{
    QTemporaryDir dir;
    ProcessToolRunner runner;
    // A program that cannot start is known as soon as start returns false; run() holds the end and
    // the cause without any wait for finished.
    QVERIFY(!runner.start(dir.filePath("no avrdude here"), {"-q"}));
    QCOMPARE(runner.run().end, ToolRun::End::FailedToStart);
    QVERIFY(!runner.run().startError.isEmpty());
    QVERIFY(!runner.isRunning());
}

void TestFirmwareSteps::runnerStopsARunningTool()
{
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    if (sleep.isEmpty())
        QSKIP("sleep is not installed");
    ProcessToolRunner runner;
    QSignalSpy finished(&runner, &ToolRunner::finished);
    // Sleeping for 600 s rules out that the tool ends by itself before stop is called.
    QVERIFY(runner.start(sleep, {"600"}));
    QVERIFY(runner.isRunning());
    // stop works synchronously: the checks after it run without an event loop in between and
    // already expect the runner idle, the end set to Stopped and finished emitted once.
    runner.stop();
    QVERIFY(!runner.isRunning());
    QCOMPARE(runner.run().end, ToolRun::End::Stopped);
    QCOMPARE(finished.size(), 1);
    // A second start is possible once the first run has ended.
    QVERIFY(runner.start(sleep, {"0"}));
    QVERIFY(finished.wait(30000));
    QCOMPARE(runner.run().end, ToolRun::End::Exited);
}

// QTEST_MAIN creates the application object, without which QSignalSpy::wait could not process the
// events that a running process delivers.
QTEST_MAIN(TestFirmwareSteps)
#include "tst_firmwaresteps.moc"
