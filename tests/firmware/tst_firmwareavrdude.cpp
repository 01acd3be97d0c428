// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware update end to end: the real avrdude against the simulated unit on a
// pseudo-terminal, with the console's port really held open until the procedure gives it up.
#include "firmware/intelhex.h"
#include "firmwarefakes.h"
#include "hexfixture.h"
#include "ptyhost.h"
#include "qzsimprocess.h"
#include "windows/form4.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

// Runs the firmware window's update with the real programmer and judges it by what it leaves: the
// messages, the backup files, the console's port and timer, and the unit's flash. A test makes a
// Bench, calls start(), which brings up simulator, port and window in that order, and clicks
// Command1; the results are checked as soon as the click returns. flashAfter() closes the port and
// stops the simulator, so any check that talks to the unit has to come before it.
constexpr int Flash = 32 * 1024;
const QString Success = QStringLiteral("New firmware successfully uploaded...");
using Messages = QList<QPair<QString, QString>>; // title, text

// The simulated unit with a known flash, the console's side holding its port, and the window
// with a new firmware file selected; program and firmware folders have awkward names.
struct Bench {
    QTemporaryDir root;
    QString programFolder;
    QString firmwareFolder;
    QByteArray formerFlash = pattern(Flash, 1);
    // Shorter than the flash, so bytes 3000 to 32767 must still hold the former content after an
    // update.
    QByteArray firmware = pattern(3000, 2);
    QzSim sim;
    std::unique_ptr<PtyHost> host;
    QStringList log;
    FakeServices services;
    ProcessToolRunner runner;
    SharedState shared;
    // Declared last and therefore destroyed first, before the port, runner, services and shared
    // state it was built with.
    std::unique_ptr<Form4> form;

    // Returns false at the first step that fails. The order matters: the simulator needs
    // former.hex and is given the link's name, the host opens that link, and the window is built
    // on the host.
    bool start(const QStringList &simArguments = {})
    {
        // Blanks, quotes, $(...), backticks and * would be split or replaced on the way through a
        // shell, so a path that is not passed on whole shows up as a failed update.
        programFolder = root.filePath(QStringLiteral("VESK it's \"here\" $(touch x);&|"));
        firmwareFolder = root.filePath(QStringLiteral("new fw `id` $HOME *"));
        QDir().mkpath(programFolder);
        QDir().mkpath(firmwareFolder);
        // The firmware file holds Intel HEX text although its name ends in .bin.
        if (!writeFile(sim.filePath("former.hex"), toIntelHex(formerFlash)) ||
            !writeFile(firmwarePath(), toIntelHex(firmware)))
            return false;
        // The port is named by a link, as /dev/serial/by-id names an adapter: a gone unit's
        // pseudo-terminal number goes to the next one opened on the machine, a link goes with it.
        const QString link = root.filePath(QStringLiteral("unit"));
        if (!sim.start(QStringList{"--flash", sim.filePath("former.hex"), "--flash-out",
                                   sim.filePath("after.hex"), "--link", link} +
                       simArguments)) {
            qWarning() << sim.error();
            return false;
        }
        host = std::make_unique<PtyHost>(link);
        if (!host->open())
            return false;
        services.folder = programFolder;
        shared.deviceModel = QStringLiteral("DA10");
        shared.firmwareVersion = QStringLiteral("1.23");
        form = std::make_unique<Form4>(shared, services, *host, runner);
        open();
        return true;
    }

    // Selects the file with a mouse click, so the list's own handling of a selection takes part. A
    // successful update hides the window, so this is called again before the next one.
    void open()
    {
        form->show();
        form->setFolder(firmwareFolder);
        const auto items = form->File1->findItems(QStringLiteral("41100130.bin"), Qt::MatchExactly);
        if (!items.isEmpty()) {
            // The click goes to a place in the viewport, so the item has to be scrolled into view
            // first. If the file is not listed, nothing is selected.
            form->File1->scrollToItem(items.first());
            QTest::mouseClick(form->File1->viewport(), Qt::LeftButton, {},
                              form->File1->visualItemRect(items.first()).center());
        }
    }

    QString firmwarePath() const { return firmwareFolder + QStringLiteral("/41100130.bin"); }
    QString backupPath() const { return programFolder + QStringLiteral("/82100123.bkp"); }
    QString oldBackupPath() const { return programFolder + QStringLiteral("/oldback.bkp"); }

    // The flash the unit holds once it is switched off.
    QByteArray flashAfter()
    {
        host->serialPort().close();
        // after.hex is the simulator's --flash-out file, so it is read only after the simulator
        // has stopped.
        sim.stop();
        return flashOf(readFile(sim.filePath("after.hex")));
    }

    // The unit identifies itself on the console's port again (opening resets it).
    bool consoleTalksToUnit()
    {
        // A port the update left closed fails at once instead of using up the 20 seconds.
        if (!host->serialPort().isOpen())
            return false;
        QByteArray arrived;
        QElapsedTimer clock;
        clock.start();
        // The text may arrive in pieces, so the reads are added up, each after a wait of at most
        // 200 ms.
        while (!arrived.contains("DA10") && clock.elapsed() < 20000) {
            host->serialPort().waitForReadyRead(200);
            arrived += host->serialPort().readAll();
        }
        return arrived.contains("DA10 v1.23");
    }
};

} // namespace

// Each test makes a Bench of its own, so flash, backups and messages do not carry over from one
// test or row to the next.
class TestFirmwareAvrdude : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void updateBacksUpAndWritesTheUnit();
    void secondUpdateRotatesTheBackup();
    void failures_data();
    void failures();
    void failedReadBackKeepsTheBackups_data();
    void failedReadBackKeepsTheBackups();
};

void TestFirmwareAvrdude::initTestCase()
{
    // German writes a decimal comma, so code that handled a version such as "1.23" by the default
    // locale would fail here.
    QLocale::setDefault(QLocale(QLocale::German));
    // A skip in initTestCase() skips all tests of the class.
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        QSKIP("avrdude is not installed (scripts/install-deps.sh installs it)");
}

void TestFirmwareAvrdude::updateBacksUpAndWritesTheUnit()
{
    Bench bench;
    QVERIFY(bench.start());
    bench.form->Command1->click();

    // The whole list is compared, so a second message besides the success would fail too.
    QCOMPARE(bench.services.messages, (Messages{{QString(), Success}}));
    QCOMPARE(flashOf(readFile(bench.backupPath())), bench.formerFlash);
    // There was no earlier backup that could have been moved to this name.
    QVERIFY(!QFile::exists(bench.oldBackupPath()));
    QVERIFY(bench.host->timerRunning);
    QVERIFY(!bench.form->isVisible());
    QVERIFY(bench.consoleTalksToUnit());
    const QByteArray after = bench.flashAfter();
    // Compares just the 3000 bytes written; secondUpdateRotatesTheBackup() covers the rest of the
    // flash through its second backup.
    QCOMPARE(after.left(bench.firmware.size()), bench.firmware);
}

void TestFirmwareAvrdude::secondUpdateRotatesTheBackup()
{
    Bench bench;
    QVERIFY(bench.start());
    bench.form->Command1->click();
    QCOMPARE(bench.services.messages.size(), 1);
    // The raw file is kept, not its decoded flash, since the rotation must preserve the backup
    // byte for byte.
    const QByteArray firstBackup = readFile(bench.backupPath());
    QVERIFY(!firstBackup.isEmpty());

    bench.open();
    bench.form->Command1->click();
    QCOMPARE(bench.services.messages.size(), 2);
    QCOMPARE(bench.services.messages.last().second, Success);
    QCOMPARE(readFile(bench.oldBackupPath()), firstBackup);
    // The second backup holds what the first update wrote.
    QByteArray expected = bench.formerFlash;
    // The first 3000 bytes come from the new firmware, the other 29768 from the former flash.
    expected.replace(0, bench.firmware.size(), bench.firmware);
    QCOMPARE(flashOf(readFile(bench.backupPath())), expected);
}

void TestFirmwareAvrdude::failures_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Messages>("messages");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("backupMade");

    // failures() compares only the beginning of a text with this and looks for the reason, "why",
    // anywhere in it. An empty "why" matches any text.
    const Messages error{{QString(), "Error with upload !"}};
    QTest::newRow("answer No") << QStringList() << "no" << Messages() << "" << false;
    QTest::newRow("another model")
        << QStringList() << "model"
        << Messages{{"Error", "This binary file is build for another version of QZ !"}} << ""
        << false;
    QTest::newRow("tool missing") << QStringList() << "no tool" << error
                                  << "avrdude was found neither" << false;
    QTest::newRow("bad firmware file")
        << QStringList() << "bad file" << error << "not a valid firmware image" << false;
    QTest::newRow("no bootloader")
        << QStringList{"--no-bootloader"} << "" << error
        << "Reading back the present firmware failed: the device did not answer" << false;
    QTest::newRow("wrong chip") << QStringList{"--wrong-signature"} << "" << error
                                << "not an ATmega328P" << false;
    // The unit can still be read, so the backup is made; the fault shows only when the written
    // pages are verified.
    QTest::newRow("page writes dropped")
        << QStringList{"--drop-writes"} << "" << error
        << "Writing the new firmware failed: verification failed" << true;
}

// Each failure: its message and no success, the unit's flash as it was unless the write
// itself went wrong, no write without a backup, and the console's port and timer back.
void TestFirmwareAvrdude::failures()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, setup);
    QFETCH(Messages, messages);
    QFETCH(QString, why);
    QFETCH(bool, backupMade);

    Bench bench;
    QVERIFY(bench.start(simArguments));
    // PATH belongs to the whole test process. It is put back right after the click, before a
    // failing check can leave the function and pass the changed value on to later rows.
    const QByteArray savedPath = qgetenv("PATH");
    if (setup == "no")
        bench.services.answerYes = false;
    // Comes after start(), which sets the model to DA10 and would overwrite this.
    if (setup == "model")
        bench.shared.deviceModel = QStringLiteral("DA20");
    // Bench's own folder holds no avrdude, and the simulator is already running by now.
    if (setup == "no tool")
        qputenv("PATH", bench.root.path().toLocal8Bit());
    // 40 * 1024 is 40960 bytes, more than the 32768 of the flash. The file is replaced after it
    // was selected, so its content has to be judged at the click.
    if (setup == "bad file")
        writeFile(bench.firmwarePath(), toIntelHex(pattern(40 * 1024, 3)));
    bench.form->Command1->click();
    qputenv("PATH", savedPath);

    QCOMPARE(bench.services.messages.size(), messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        QCOMPARE(bench.services.messages.at(i).first, messages.at(i).first);
        const QString text = bench.services.messages.at(i).second;
        QVERIFY2(text.startsWith(messages.at(i).second), qPrintable(text));
        QVERIFY2(text.contains(why), qPrintable(text));
        QVERIFY(!text.contains(Success));
    }
    // A missing file has size 0 here, so neither a missing nor an empty backup counts as made.
    QCOMPARE(QFileInfo(bench.backupPath()).size() > 0, backupMade);
    QVERIFY(bench.host->timerRunning);
    QVERIFY(bench.consoleTalksToUnit());
    const QByteArray after = bench.flashAfter();
    // Answering No leaves the window open; in every other row it has closed.
    QCOMPARE(bench.form->isVisible(), setup == "no");
    // Bytes beyond the new firmware must be unchanged in each row, even when the write failed;
    // without a backup the whole flash must be.
    QCOMPARE(after.mid(bench.firmware.size()), bench.formerFlash.mid(bench.firmware.size()));
    if (!backupMade)
        QCOMPARE(after, bench.formerFlash);
}

void TestFirmwareAvrdude::failedReadBackKeepsTheBackups_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("why");

    const QString unanswered = QStringLiteral("Reading back the present firmware failed: the "
                                              "device did not answer the programmer");
    QTest::newRow("no bootloader") << QStringList{"--no-bootloader"} << unanswered;
    // A bootloader at another speed is told to the user in the same words as one that is absent.
    QTest::newRow("wrong baud rate") << QStringList{"--bootloader-baud", "115200"} << unanswered;
    // Gone as the console gives its port up, before the programmer opens it.
    QTest::newRow("unit gone") << QStringList{"--unplug-at-close"}
                               << "Reading back the present firmware failed: the port could "
                                  "not be opened";
}

// Two failing updates in a row: after each, the earlier backups hold what they held and nothing
// lies beside them, and the unit's flash is as it was.
void TestFirmwareAvrdude::failedReadBackKeepsTheBackups()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, why);

    Bench bench;
    QVERIFY(bench.start(simArguments));
    // Patterns 7 and 8 differ from each other and from the flash's pattern 1, so a rotated or
    // overwritten backup would be noticed.
    QVERIFY(writeFile(bench.backupPath(), toIntelHex(pattern(Flash, 7))));
    QVERIFY(writeFile(bench.oldBackupPath(), toIntelHex(pattern(Flash, 8))));
    const QByteArray backup = readFile(bench.backupPath());
    const QByteArray oldBackup = readFile(bench.oldBackupPath());

    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The count before the click is the index of this attempt's first message. If none comes,
        // value() gives an empty pair and the check fails instead of reading past the end.
        const qsizetype told = bench.services.messages.size();
        bench.open();
        bench.form->Command1->click();
        const QString message = bench.services.messages.value(told).second;
        QVERIFY2(message.startsWith("Error with upload !") && message.contains(why),
                 qPrintable(message));
        QCOMPARE(readFile(bench.backupPath()), backup);
        QCOMPARE(readFile(bench.oldBackupPath()), oldBackup);
        QCOMPARE(QDir(bench.programFolder).entryList(QDir::Files, QDir::Name),
                 (QStringList{"82100123.bkp", "oldback.bkp"}));
    }
    QCOMPARE(bench.flashAfter(), bench.formerFlash);
}

// Form4 is a window, so this needs the main function that creates a full application, not the one
// without a GUI.
QTEST_MAIN(TestFirmwareAvrdude)
#include "tst_firmwareavrdude.moc"
