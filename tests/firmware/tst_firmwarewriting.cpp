// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware writing procedure against a scripted programmer and a recording main window.
#include "firmwarefakes.h"
#include "hexfixture.h"
#include "windows/form4.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

// The expected write command spells this name out again as a literal, so a change here has to be
// made there as well.
const QString FirmwareName = QStringLiteral("41100130.bin");
const QString Success = QStringLiteral("New firmware successfully uploaded...");

// A confirmed update ready to run: a DA10 with firmware 1.23 on a port, a program folder and a
// firmware folder whose names hold blanks, quotes and shell characters, a valid firmware file
// selected in the window.
struct Update {
    // Members are destroyed in reverse order, so the temporary tree is removed last, once the
    // window and everything working in it are gone.
    QTemporaryDir root;
    QString programFolder;
    QString firmwareFolder;
    // The host and the runner are both built on this one list, so their entries interleave in real
    // order. It has to be declared before them.
    QStringList log;
    FakeServices services;
    FakeHost host{log};
    FakeRunner runner{log};
    SharedState shared;
    // Created in the constructor body, after the state and folders it needs are set, and destroyed
    // first, while the shared state and the fakes it was given still exist.
    std::unique_ptr<Form4> form;

    // The order matters: the firmware file has to be on disk before setFolder lists its folder,
    // and the window has to be shown before select can click an item in it.
    Update()
    {
        // A path that passed through a shell, or was split at blanks, would not come out the same.
        // Windows forbids some of these characters in file names, so the fixture needs a Unix-like
        // file system.
        programFolder = root.filePath(QStringLiteral("VESK it's \"here\" $(touch x);&|"));
        firmwareFolder = root.filePath(QStringLiteral("new fw `id` $HOME *"));
        QDir().mkpath(programFolder);
        QDir().mkpath(firmwareFolder);
        services.folder = programFolder;
        shared.deviceModel = QStringLiteral("DA10");
        shared.firmwareVersion = QStringLiteral("1.23");
        writeFile(firmwarePath(), smallFirmware());
        form = std::make_unique<Form4>(shared, services, host, runner);
        form->show();
        form->setFolder(firmwareFolder);
        select(FirmwareName);
    }

    // Clicks the file in the list, as the user does (also when it is selected already).
    void select(const QString &name)
    {
        const auto items = form->File1->findItems(name, Qt::MatchExactly);
        // A failed QVERIFY returns from this helper only. The failure is recorded, but the calling
        // test runs on with nothing newly selected.
        QVERIFY(!items.isEmpty());
        // The click position is in viewport coordinates, so an item scrolled out of sight could
        // not be hit.
        form->File1->scrollToItem(items.first());
        QTest::mouseClick(form->File1->viewport(), Qt::LeftButton, {},
                          form->File1->visualItemRect(items.first()).center());
    }

    QString firmwarePath() const { return firmwareFolder + QLatin1Char('/') + FirmwareName; }
    QString backupPath() const { return programFolder + QStringLiteral("/82100123.bkp"); }
    QString oldBackupPath() const { return programFolder + QStringLiteral("/oldback.bkp"); }

    // The tests read their results right after this returns, so the whole update, both programmer
    // runs included, has to finish inside the click.
    void write() { form->Command1->click(); }
};

// The lists are compared whole, so order and count matter as much as the values. The operation
// stays a single element even when its path holds blanks.
QStringList expectedArguments(const QString &port, const QString &baud, const QString &operation)
{
    return {QStringLiteral("-q"),
            QStringLiteral("-q"),
            QStringLiteral("-p"),
            QStringLiteral("atmega328p"),
            QStringLiteral("-c"),
            QStringLiteral("stk500v1"),
            QStringLiteral("-P"),
            port,
            QStringLiteral("-b"),
            baud,
            QStringLiteral("-D"),
            QStringLiteral("-U"),
            operation};
}

// Listed by how far the update gets: the first five stop before the programmer starts, the next
// five at the read-back and the last three at the write. A new entry needs a row in failures_data
// and a case in failures.
enum class Fault {
    ToolMissing,
    NoPort,
    BadChecksum,
    ImageTooLarge,
    FirmwareGone,
    ToolCannotStart,
    DeviceSilent,
    PortBusy,
    NoBackupWritten,
    ReadBackHangs,
    VerifyFails,
    WriteHangs,
    WriteCrashes,
};

} // namespace

class TestFirmwareWriting : public QObject {
    Q_OBJECT
private slots:
    // The German locale groups digits with a dot, so a baud rate formatted through the default
    // locale would read 115.200 instead of 115200 and fail the argument comparison.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void confirmedUpdateBacksUpThenWrites();
    void eachArgumentReachesTheToolWhole();
    void backupGoesToTheBackupFolder();
    void failures_data();
    void failures();
    void answerNoChangesNothing();
    void anotherModelOnlyTellsAndHides();
    void secondUpdateKeepsFirstBackupAsOldBackup();
    void portThatCannotBeReopenedIsReported();
    void windowCannotBeLeftOrRestartedDuringRun();
    void stageTextsFollowTheRuns();
};

// The plain success path. No script is set, so both runs use the fake's defaults, and the default
// backup content is what must end up on disk.
void TestFirmwareWriting::confirmedUpdateBacksUpThenWrites()
{
    Update update;
    // Lets the runner look at the host's port at each start, which fills portOpenAtStart.
    update.runner.portIsOpen = [&] { return update.host.portOpen; };
    update.write();

    QCOMPARE(update.services.asked.size(), 1);
    QCOMPARE(update.services.messages, (QList<QPair<QString, QString>>{{QString(), Success}}));
    // One pause and one close cover both runs. The port comes back before the ticks resume, so no
    // tick finds it still closed.
    QCOMPARE(update.log, (QStringList{"pauseTicks", "closePort", "start:flash:r", "end",
                                      "start:flash:w", "end", "reopenPort", "resumeTicks"}));
    QCOMPARE(update.runner.portOpenAtStart, (QList<bool>{false, false}));
    QVERIFY(update.host.portOpen);
    QVERIFY(update.host.timerRunning);
    QCOMPARE(readFile(update.backupPath()), ScriptedRun{}.backup);
    QCOMPARE(readFile(update.firmwarePath()), smallFirmware());
    QCOMPARE(update.form->Label6->text(), QStringLiteral("Uploading..100%"));
    QVERIFY(!update.form->isVisible());
}

// An installed program's folder takes no files: the backup goes where the folder rule says.
void TestFirmwareWriting::backupGoesToTheBackupFolder()
{
    Update update;
    // The window already exists at this point, so the test also requires the folder to be looked
    // up when the update runs, not when the window is built.
    update.services.backupFolder = update.root.filePath(QStringLiteral("user data"));
    QDir().mkpath(update.services.backupFolder);
    update.write();

    QCOMPARE(update.services.messages, (QList<QPair<QString, QString>>{{QString(), Success}}));
    const QString backup = update.services.backupFolder + QStringLiteral("/82100123.bkp");
    // value(0) yields an empty list when no run took place, where at(0) would abort the program.
    const QString readBack = readBackFileOf(update.runner.arguments.value(0));
    QCOMPARE(QFileInfo(readBack).absolutePath(), update.services.backupFolder);
    // The read-back file must be gone under its own name once its content is the backup.
    QVERIFY(!QFile::exists(readBack));
    QCOMPARE(readFile(backup), ScriptedRun{}.backup);
    QVERIFY(!QFile::exists(update.backupPath()));
}

void TestFirmwareWriting::eachArgumentReachesTheToolWhole()
{
    Update update;
    // Only the write may use this rate: the read-back is expected at 57600 whatever is set here.
    update.shared.uploadBaud = 115200;
    update.write();

    // Checked first because a failure returns here, before at(0) and at(1) could reach past the
    // end.
    QCOMPARE(update.runner.arguments.size(), 2);
    // The flash is read into a file of its own beside the backup, which it becomes afterwards.
    const QString readBack = readBackFileOf(update.runner.arguments.at(0));
    // The end of the file name is not predictable, so the test takes the real name from the
    // arguments and pins only its folder and beginning.
    QVERIFY2(readBack.startsWith(update.programFolder + "/82100123.bkp."), qPrintable(readBack));
    QCOMPARE(update.runner.arguments.at(0),
             expectedArguments("/dev/ttyVESK7", "57600", "flash:r:" + readBack + ":i"));
    QCOMPARE(update.runner.arguments.at(1),
             expectedArguments("/dev/ttyVESK7", "115200",
                               "flash:w:" + update.firmwareFolder + "/41100130.bin:i"));
}

// The column why is a fragment the message has to contain, and runs is the number of programmer
// starts: 0 for a failed check, 1 for a failed read-back, 2 for a failed write.
void TestFirmwareWriting::failures_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("why");
    QTest::addColumn<int>("runs");

    QTest::newRow("tool missing") << Fault::ToolMissing << "avrdude was found neither" << 0;
    QTest::newRow("no port") << Fault::NoPort << "No serial port is in use" << 0;
    QTest::newRow("bad checksum") << Fault::BadChecksum << "not a valid firmware image" << 0;
    QTest::newRow("past 32 KB") << Fault::ImageTooLarge << "not a valid firmware image" << 0;
    QTest::newRow("file gone") << Fault::FirmwareGone << "does not exist" << 0;
    // A start that fails still counts as a run, because runs is compared with the number of
    // argument lists the runner recorded.
    QTest::newRow("tool cannot start")
        << Fault::ToolCannotStart
        << "Reading back the present firmware failed: the programmer avrdude could not be started"
        << 1;
    QTest::newRow("device silent")
        << Fault::DeviceSilent
        << "Reading back the present firmware failed: the device did not answer the programmer"
        << 1;
    QTest::newRow("port busy") << Fault::PortBusy << "Device or resource busy" << 1;
    QTest::newRow("no backup written") << Fault::NoBackupWritten << "no backup was written" << 1;
    // The 2 s in this text and in the hanging write's comes from the limit of 2000 ms that
    // failures sets.
    QTest::newRow("read-back hangs") << Fault::ReadBackHangs
                                     << "Reading back the present firmware failed: the "
                                        "programmer did not finish within 2 s and was stopped"
                                     << 1;
    QTest::newRow("verification fails")
        << Fault::VerifyFails << "Writing the new firmware failed: verification failed" << 2;
    QTest::newRow("write hangs") << Fault::WriteHangs
                                 << "Writing the new firmware failed: the programmer did not "
                                    "finish within 2 s"
                                 << 2;
    QTest::newRow("write crashes") << Fault::WriteCrashes
                                   << "Writing the new firmware failed: the programmer ended "
                                      "abnormally"
                                   << 2;
}

// Every failure: one "Error with upload !" message with its reason, never success, no write
// without a fresh backup, and the console's port and timer as they were before.
void TestFirmwareWriting::failures()
{
    QFETCH(Fault, fault);
    QFETCH(QString, why);
    QFETCH(int, runs);

    Update update;
    // The two files get different contents so that a shift from one to the other shows as clearly
    // as an overwrite.
    writeFile(update.oldBackupPath(), "older");
    writeFile(update.backupPath(), "previous");
    update.form->setRunLimit(2000);
    ScriptedRun readBack;
    ScriptedRun write;
    switch (fault) {
    case Fault::ToolMissing:
        update.runner.programmer.clear();
        break;
    case Fault::NoPort:
        update.host.port.clear();
        break;
    case Fault::BadChecksum:
        // The record is complete in length and only its checksum is wrong. Its bytes add up to
        // 0x396, so the last byte would have to be 0x6A (0x100 - 0x96) instead of 00.
        writeFile(update.firmwarePath(),
                  ":100000000C9434000C9446000C9446000C94460000\n" + hexEnd());
        break;
    case Fault::ImageTooLarge:
        // 17 bytes from 0x7FF0 end at 0x8000, one byte past the last address of 32 KB, 0x7FFF.
        // With 16 bytes the image would still fit.
        writeFile(update.firmwarePath(), hexRecord(0x7FF0, QByteArray(17, '\x11')) + hexEnd());
        break;
    case Fault::FirmwareGone:
        // The file was selected while it existed, so the window still holds a selection that no
        // longer leads to a file.
        QFile::remove(update.firmwarePath());
        break;
    case Fault::ToolCannotStart:
        readBack.startFails = true;
        break;
    case Fault::DeviceSilent:
        readBack.exitCode = 1;
        readBack.output = "avrdude error: programmer is not responding\n"
                          "avrdude warning: attempt 1 of 10: not in sync: resp=0x00\n";
        // A default run carries backup content, so it is emptied here to model a tool that fails
        // without leaving a file.
        readBack.backup.clear();
        break;
    case Fault::PortBusy:
        readBack.exitCode = 1;
        readBack.output = "avrdude OS error: cannot open port /dev/ttyVESK7: Device or resource "
                          "busy\navrdude error: unable to open programmer stk500v1 on port "
                          "/dev/ttyVESK7\n";
        readBack.backup.clear();
        break;
    case Fault::NoBackupWritten:
        // The exit code stays that of a good run. Only the file is missing, so a clean exit alone
        // must not let the write begin.
        readBack.backup.clear();
        break;
    case Fault::ReadBackHangs:
        readBack.neverEnds = true;
        break;
    case Fault::VerifyFails:
        write.exitCode = 1;
        write.output = "avrdude error: verification mismatch\n";
        break;
    case Fault::WriteHangs:
        write.neverEnds = true;
        break;
    case Fault::WriteCrashes:
        write.crashes = true;
        break;
    }
    // The runs are used up in order. When the update stops early, the remaining entries simply go
    // unused.
    update.runner.script = {readBack, write};
    update.write();

    QCOMPARE(update.services.messages.size(), 1);
    const QString message = update.services.messages.first().second;
    QVERIFY2(message.startsWith(QStringLiteral("Error with upload !\n")), qPrintable(message));
    QVERIFY2(message.contains(why), qPrintable(message));
    QCOMPARE(update.runner.arguments.size(), runs);
    QVERIFY(!update.form->isVisible());
    // The last stage text stands for success, so a failed update must not leave it on the label.
    QVERIFY(update.form->Label6->text() != QStringLiteral("Uploading..100%"));
    QVERIFY(update.host.portOpen);
    QVERIFY(update.host.timerRunning);
    if (runs == 0) {
        // Checked before anything was touched.
        QVERIFY(update.log.isEmpty());
        QCOMPARE(readFile(update.oldBackupPath()), QByteArray("older"));
        QCOMPARE(readFile(update.backupPath()), QByteArray("previous"));
        return;
    }
    QCOMPARE(update.log.mid(0, 2), (QStringList{"pauseTicks", "closePort"}));
    // Port and ticks are restored in the same order as after a success, whichever run failed.
    QCOMPARE(update.log.mid(update.log.size() - 2), (QStringList{"reopenPort", "resumeTicks"}));
    if (runs == 1) {
        // A failed read-back leaves the earlier backups as they were, and nothing beside them.
        QCOMPARE(readFile(update.oldBackupPath()), QByteArray("older"));
        QCOMPARE(readFile(update.backupPath()), QByteArray("previous"));
        // The two files are the backups seeded above. A third would be a read-back file left
        // behind.
        QCOMPARE(QDir(update.programFolder).entryList(QDir::Files).size(), 2);
    }
    if (runs == 2) {
        // The write started only after the read-back had ended and left its backup.
        QCOMPARE(update.log.indexOf("start:flash:w"), update.log.indexOf("end") + 1);
        // The fresh backup has replaced "previous" and stays in place although the write failed.
        QCOMPARE(readFile(update.backupPath()), ScriptedRun{}.backup);
    }
}

// The question has to come before any side effect: after a No, the port, the timer, the programmer
// and the old backup are untouched and the window stays open for another try.
void TestFirmwareWriting::answerNoChangesNothing()
{
    Update update;
    update.services.answerYes = false;
    writeFile(update.oldBackupPath(), "older");
    update.write();

    QCOMPARE(update.services.asked.size(), 1);
    QVERIFY(update.services.messages.isEmpty());
    QVERIFY(update.log.isEmpty());
    QVERIFY(update.runner.arguments.isEmpty());
    QCOMPARE(readFile(update.oldBackupPath()), QByteArray("older"));
    QVERIFY(update.form->isVisible());
    QVERIFY(update.form->Frame2->isHidden());
}

void TestFirmwareWriting::anotherModelOnlyTellsAndHides()
{
    Update update;
    // Differs from the accepted DA10 in case only, so the model comparison has to be
    // case-sensitive.
    update.shared.deviceModel = QStringLiteral("da10");
    writeFile(update.oldBackupPath(), "older");
    update.write();

    QCOMPARE(update.services.messages,
             (QList<QPair<QString, QString>>{
                 {"Error", "This binary file is build for another version of QZ !"}}));
    QVERIFY(update.log.isEmpty());
    QVERIFY(update.runner.arguments.isEmpty());
    QCOMPARE(readFile(update.oldBackupPath()), QByteArray("older"));
    QVERIFY(!update.form->isVisible());
}

void TestFirmwareWriting::secondUpdateKeepsFirstBackupAsOldBackup()
{
    Update update;
    writeFile(update.oldBackupPath(), "much older");
    ScriptedRun first;
    first.backup = "first backup";
    ScriptedRun second;
    second.backup = "second backup";
    // Each update takes two entries, a read-back and then a write. The default runs are the
    // writes, whose backup content plays no part in what is checked.
    update.runner.script = {first, ScriptedRun{}, second, ScriptedRun{}};
    update.write();
    // The first update hid the window, and select needs it visible to click in the list.
    update.form->show();
    update.select(FirmwareName);
    update.write();

    QCOMPARE(update.runner.arguments.size(), 4);
    // The first backup has moved into the old backup's place, so "much older" is gone: only two
    // generations are kept.
    QCOMPARE(readFile(update.oldBackupPath()), QByteArray("first backup"));
    QCOMPARE(readFile(update.backupPath()), QByteArray("second backup"));
}

// The update itself worked, so its success message still comes first and the port problem follows
// as a second one. The ticks resume even though the port did not come back.
void TestFirmwareWriting::portThatCannotBeReopenedIsReported()
{
    Update update;
    update.host.reopenFails = true;
    update.write();

    QCOMPARE(update.services.messages.size(), 2);
    QCOMPARE(update.services.messages.at(0).second, Success);
    // In the words vesk-cli and vesk-web use, as a sentence.
    QCOMPARE(update.services.messages.at(1).second,
             QStringLiteral("The unit is not back on COM%1: Device or resource busy.")
                 .arg(update.shared.comPort));
    QVERIFY(update.host.timerRunning);
    QVERIFY(!update.form->isVisible());
}

void TestFirmwareWriting::windowCannotBeLeftOrRestartedDuringRun()
{
    Update update;
    Form4 &form = *update.form;
    QStringList seen;
    // The probe is called while the update is under way. It collects violations in a list because
    // QVERIFY returns without a value, which does not compile in a lambda returning QString.
    update.runner.probe = [&] {
        const QList<QWidget *> controls{form.Command1, form.Command2, form.Drive1, form.Dir1,
                                        form.File1};
        for (QWidget *control : controls) {
            if (control->isEnabled())
                seen << QStringLiteral("a control enabled");
        }
        form.Command1->click();
        form.Command2->click();
        // reject and close act on the window directly, so disabled controls alone would not stop
        // them.
        form.reject();
        form.close();
        if (!form.isVisible())
            seen << "hidden";
        return QString();
    };
    update.write();

    QCOMPARE(seen, QStringList());
    // Two runs, one question and one message show that the clicks made during the runs started no
    // second update.
    QCOMPARE(update.runner.arguments.size(), 2);
    QCOMPARE(update.services.asked.size(), 1);
    QCOMPARE(update.services.messages.size(), 1);
    QVERIFY(!form.isVisible());
}

void TestFirmwareWriting::stageTextsFollowTheRuns()
{
    // The positions in this list serve as stage numbers below. The last text has two dots where
    // the other upload texts have three, and it is compared exactly.
    const QStringList order{"Resetting connection...",
                            "Erasing and checking device memory...",
                            "Set device registers...",
                            "Saving old configuration...",
                            "Preparing upload package...",
                            "Uploading...0%",
                            "Uploading...18%",
                            "Uploading...34%",
                            "Uploading...51%",
                            "Uploading...67%",
                            "Uploading...82%",
                            "Uploading..100%"};
    Update update;
    ScriptedRun slowReadBack;
    slowReadBack.durationMs = 5000;
    update.runner.script = {slowReadBack, ScriptedRun{}};
    QStringList seen;
    // The timer can only fire if the update keeps events running while it waits. It is declared
    // after the objects its lambda uses, so it is destroyed before them.
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        const QString text = update.form->Label6->text();
        // Text is sampled only while the frame is visible, and repeats are dropped. A stage
        // shorter than the 20 ms interval can be missed, so the checks below ask for order, not
        // for a complete list.
        if (update.form->Frame2->isVisible() && (seen.isEmpty() || seen.last() != text))
            seen << text;
    });
    watch.start(20);
    // Records the label at each programmer start, which ties the stages to the runs exactly,
    // without depending on the sampling.
    update.runner.probe = [&] { return update.form->Label6->text(); };
    update.write();

    QCOMPARE(update.runner.probed,
             (QStringList{"Erasing and checking device memory...", "Uploading...0%"}));
    // Every text seen is one of the stages, in their order, never one going back.
    QVERIFY2(!seen.isEmpty(), "no stage text seen");
    // A text outside the list has index -1, which is never greater than its predecessor's index,
    // so it fails here too. The first text has no predecessor and is checked on its own below.
    for (int i = 1; i < seen.size(); ++i)
        QVERIFY2(order.indexOf(seen.at(i - 1)) < order.indexOf(seen.at(i)),
                 qPrintable(seen.join(" | ")));
    QCOMPARE(seen.value(0), order.at(0));
    // The read-back took about 60% of its estimate: the texts moved on while it ran.
    QVERIFY2(seen.contains(order.at(2)) || seen.contains(order.at(3)),
             qPrintable(seen.join(" | ")));
    QCOMPARE(update.form->Label6->text(), order.last());
}

// The tests use widgets, so the main function made here has to create a QApplication. The moc
// output is included because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestFirmwareWriting)
#include "tst_firmwarewriting.moc"
