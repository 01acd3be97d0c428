// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware update from the real main window: Form1 found the simulated unit at start-up
// and lends its port and timer to the update; afterwards it talks to the unit again.
#include "firmware/intelhex.h"
#include "firmwarefakes.h"
#include "hexfixture.h"
#include "port/serialport.h"
#include "port/systemserialport.h"
#include "protocol/commands.h"
#include "qzsimprocess.h"
#include "startuponsim.h"
#include "windows/form1.h"
#include "windows/form4.h"
#include "windows/linkmemorykeeper.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

// The main window started on a simulated unit (one whose memories a firmware write clears,
// unless told otherwise), and the firmware window opened from it with a new firmware selected
// and the memories kept, as the configuration window opens it.
struct ClearingUnit {
    QTemporaryDir program;
    QTemporaryDir firmwareFolder;
    QzSim sim;
    SharedState shared;
    FakeServices services;
    std::unique_ptr<Form1> form1;
    ProcessToolRunner runner;
    std::unique_ptr<Form4> form4;

    bool start(const QStringList &simArguments = {"--clear-memories-on-write"})
    {
        QDir(program.path()).mkdir("ports");
        if (!writeFile(program.filePath("VESK.INI"), "COM PORT=3\r\n\r\n\r\n\r\n57600\r\n") ||
            !writeFile(firmwareFolder.filePath("41100124.bin"),
                       toIntelHex(QByteArray(2000, '\x5A'))))
            return false;
        if (!sim.start(QStringList{"--link", program.filePath("ports/com3")} + simArguments)) {
            qWarning() << sim.error();
            return false;
        }
        services.folder = program.path();
        form1 = std::make_unique<Form1>(shared, services, createSystemSerialPort(program.path()));
        if (!startUpOnSim(*form1))
            return false;
        form4 = std::make_unique<Form4>(shared, services, *form1, runner);
        form4->setMemoryKeeper(LinkMemoryKeeper::of(*form1));
        return true;
    }

    void update()
    {
        form4->show();
        form4->setFolder(firmwareFolder.path());
        form4->File1->setCurrentRow(0);
        form4->Command1->click();
    }

    ~ClearingUnit()
    {
        if (form1)
            form1->closePort();
        sim.stop();
    }
};

const QString Success = QStringLiteral("New firmware successfully uploaded...");
using Messages = QList<QPair<QString, QString>>; // title, text

} // namespace

class TestFirmwareConsole : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void updateThroughTheMainWindowsPort();
    void memoriesClearedByTheUpdateAreRestored();
    void aRestoreTheUnitDidNotStoreIsTold();
    void updatesWhateverTheMemoriesHold_data();
    void updatesWhateverTheMemoriesHold();
    void declinedMemoriesOutliveTheNextUpdate();
};

void TestFirmwareConsole::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German));
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        QSKIP("avrdude is not installed (scripts/install-deps.sh installs it)");
}

void TestFirmwareConsole::updateThroughTheMainWindowsPort()
{
    QTemporaryDir program;
    QDir(program.path()).mkdir("ports");
    QVERIFY(writeFile(program.filePath("VESK.INI"), "COM PORT=3\r\n\r\n\r\n\r\n57600\r\n"));
    QTemporaryDir firmwareFolder;
    QByteArray former(32 * 1024, '\0');
    for (int i = 0; i < former.size(); ++i)
        former[i] = char(i * 5 + 1);
    const QByteArray firmware = QByteArray(2000, '\x5A');
    QVERIFY(writeFile(firmwareFolder.filePath("41100124.bin"), toIntelHex(firmware)));

    QzSim sim;
    QVERIFY(writeFile(sim.filePath("former.hex"), toIntelHex(former)));
    QVERIFY2(sim.start({"--link", program.filePath("ports/com3"), "--flash",
                        sim.filePath("former.hex"), "--flash-out", sim.filePath("after.hex")}),
             qPrintable(sim.error()));

    SharedState shared;
    FakeServices services;
    services.folder = program.path();
    Form1 form1(shared, services, createSystemSerialPort(program.path()));
    QVERIFY(startUpOnSim(form1));
    QCOMPARE(shared.deviceModel, QStringLiteral("DA10"));
    QVERIFY(form1.Timer1->isActive());
    // The programmer gets the device the console's COM port stands for.
    QCOMPARE(QFileInfo(form1.programmerPort()).canonicalFilePath(),
             QFileInfo(sim.slavePath()).canonicalFilePath());

    ProcessToolRunner runner;
    Form4 form4(shared, services, form1, runner);
    form4.show();
    form4.setFolder(firmwareFolder.path());
    form4.File1->setCurrentRow(0);
    QVERIFY(form4.Command1->isEnabled());
    const int opensBefore = sim.opens();
    form4.Command1->click();

    QCOMPARE(services.messages,
             (QList<QPair<QString, QString>>{
                 {QString(), QStringLiteral("New firmware successfully uploaded...")}}));
    QVERIFY(form1.Timer1->isActive());
    QVERIFY(form1.port().isOpen());
    QVERIFY(!form4.isVisible());
    const QByteArray backup = readFile(program.filePath("82100123.bkp"));
    const std::optional<HexImage> saved = parseIntelHex(backup, 32 * 1024);
    QVERIFY(saved);
    QCOMPARE(saved->data, former.left(saved->data.size()));

    // The console's port was opened again after the two programmer runs, and a command the
    // console writes now reaches the unit.
    // Opened by the read-back, the write and the console again.
    QVERIFY(sim.waitFor([&](const QzSim &s) { return s.opens() >= opensBefore + 3; }));
    const qsizetype receivedBefore = sim.received().size();
    QVERIFY(form1.write("T\r\n"));
    QVERIFY(sim.waitFor(
        [&](const QzSim &s) { return s.received().mid(receivedBefore).contains("T\r\n"); }));

    form1.closePort();
    sim.stop();
    const std::optional<HexImage> after =
        parseIntelHex(readFile(sim.filePath("after.hex")), 32 * 1024);
    QVERIFY(after);
    QCOMPARE(after->data.left(firmware.size()), firmware);
}

// A firmware that lays out the EEPROM anew empties the memories: they were saved beside the
// backup before the update, the difference is offered, and the yes writes them back with Save's
// commands, which the unit then holds again.
void TestFirmwareConsole::memoriesClearedByTheUpdateAreRestored()
{
    ClearingUnit unit;
    QVERIFY(unit.start());
    unit.update();

    QCOMPARE(unit.services.messages, (Messages{{QString(), Success}}));
    // Saved before the update, in the memory file's format.
    const auto saved = readMemoryFile(readFile(unit.program.filePath("82100123.mem")));
    QVERIFY(std::holds_alternative<MemorySnapshot>(saved));
    const MemorySnapshot before = std::get<MemorySnapshot>(saved);
    QCOMPARE(before.memories[0], (MemorySnapshot::Memory{"VVV DE QZ BEACON", 30}));
    QCOMPARE(before.memories[3], (MemorySnapshot::Memory{"TEST 73", 300}));
    // Offered: all four were cleared.
    QCOMPARE(unit.services.asked.size(), 2);
    QVERIFY2(unit.services.asked.last().startsWith("Memories 1, 2, 3, 4 differ"),
             qPrintable(unit.services.asked.last()));
    // Restored on the wire with Save's commands, in order, then read back.
    QByteArray restore;
    for (int slot = 1; slot <= 4; ++slot)
        restore += command::storeSlot(slot, before.memories[slot - 1].repeat,
                                      before.memories[slot - 1].text);
    restore += command::toneFrequency(before.tone);
    QVERIFY(unit.sim.received().contains(restore + command::slotText(1)));
    // And the unit holds them again.
    const auto keeper = LinkMemoryKeeper::of(*unit.form1);
    MemorySnapshot now;
    QString why;
    QVERIFY2(keeper->read(&now, &why), qPrintable(why));
    QCOMPARE(now.memories, before.memories);
}

// The restored memories are read back: a unit that keeps what it held (here, the memories the
// update cleared) is told of, with the file that keeps the memories from before.
void TestFirmwareConsole::aRestoreTheUnitDidNotStoreIsTold()
{
    ClearingUnit unit;
    QVERIFY(unit.start({"--clear-memories-on-write", "--ignore-stores"}));
    unit.update();

    QCOMPARE(unit.services.messages.size(), 2);
    QCOMPARE(unit.services.messages[0].second, Success);
    const QString told = unit.services.messages[1].second;
    QVERIFY2(told.startsWith("The saved memories could not be written back: the unit did not "
                             "store memory 1"),
             qPrintable(told));
    QVERIFY2(told.endsWith(QDir::toNativeSeparators(unit.program.filePath("82100123.mem")) + "."),
             qPrintable(told));
}

// A memory that never repeats (interval 0) is a memory like any other, and a unit that answers
// later than the window's pauses is waited for; one that does not answer within the bound
// refuses the update before the port is given up. No file read back to is left beside the
// backup, not even while the outcome is shown.
void TestFirmwareConsole::updatesWhateverTheMemoriesHold_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("message"); // how the one message begins
    QTest::addColumn<QString>("memory1");
    QTest::newRow("a memory that never repeats")
        << QStringList{"--memory", "1:0:HELLO"} << Success
        << QStringLiteral("memory 1 repeat 0 text \"HELLO\"");
    QTest::newRow("replies later than the pauses")
        << QStringList{"--reply-delay", "400"} << Success
        << QStringLiteral("memory 1 repeat 30 text \"VVV DE QZ BEACON\"");
    QTest::newRow("replies later than the bound")
        << QStringList{"--reply-delay", "2500"}
        << QStringLiteral("Error with upload !\nThe memories of the device could not be read "
                          "before the update: the device did not answer \"")
        << QString();
}

void TestFirmwareConsole::updatesWhateverTheMemoriesHold()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, message);
    QFETCH(QString, memory1);
    ClearingUnit unit;
    QVERIFY(unit.start(simArguments));
    QStringList leftAtMessage;
    unit.services.whileShown = [&](const QString &) {
        leftAtMessage << QDir(unit.program.path()).entryList({"*.part"}, QDir::Files);
    };
    unit.update();

    QCOMPARE(unit.services.messages.size(), 1);
    QVERIFY2(unit.services.messages[0].second.startsWith(message),
             qPrintable(unit.services.messages[0].second));
    QCOMPARE(leftAtMessage, QStringList());
    QCOMPARE(QDir(unit.program.path()).entryList({"*.part"}, QDir::Files), QStringList());
    const QByteArray saved = readFile(unit.program.filePath("82100123.mem"));
    if (memory1.isEmpty())
        QVERIFY(saved.isEmpty());
    else
        QVERIFY2(saved.contains(memory1.toLatin1()), saved.constData());
    // Nothing differed after the update: only the write was asked.
    QCOMPARE(unit.services.asked.size(), 1);
}

// The cleared memories are not written back: a message names the snapshot that keeps the
// earlier ones, and the next update of the same firmware, which saves the cleared set, leaves
// that snapshot as it was.
void TestFirmwareConsole::declinedMemoriesOutliveTheNextUpdate()
{
    ClearingUnit unit;
    QVERIFY(unit.start());
    unit.services.declined = {QStringLiteral("Memories")};
    unit.update();

    const QString snapshot = QDir::toNativeSeparators(unit.program.filePath("82100123.mem"));
    QCOMPARE(unit.services.messages,
             (Messages{{QString(), Success},
                       {QString(), "The saved memories were not written back. The memories from "
                                   "before the update are saved in " +
                                       snapshot + "."}}));
    const QByteArray kept = readFile(snapshot);
    QVERIFY(kept.contains("memory 1 repeat 30 text \"VVV DE QZ BEACON\""));

    unit.update();
    QCOMPARE(unit.services.messages.size(), 3);
    QCOMPARE(unit.services.messages.last().second, Success);
    QCOMPARE(readFile(snapshot), kept);
    const QStringList snapshots = QDir(unit.program.path()).entryList({"*.mem"}, QDir::Files);
    QCOMPARE(snapshots.size(), 2);
    const QString second = snapshots.value(snapshots.indexOf("82100123.mem") == 0 ? 1 : 0);
    QVERIFY2(readFile(unit.program.filePath(second)).contains("memory 1 repeat 5 text \"\""),
             qPrintable(second));
}

QTEST_MAIN(TestFirmwareConsole)
#include "tst_firmwareconsole.moc"
