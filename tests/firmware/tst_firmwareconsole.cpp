// The firmware update from the real main window: Form1 found the simulated unit at start-up
// and lends its port and timer to the update; afterwards it talks to the unit again.
#include "firmware/intelhex.h"
#include "firmwarefakes.h"
#include "hexfixture.h"
#include "port/serialport.h"
#include "port/systemserialport.h"
#include "protocol/commands.h"
#include "qzsimprocess.h"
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

using namespace vesk;
using namespace vesk::test;

namespace {

// How often the unit's port has been opened (each opening resets the unit).
int opens(const QzSim &sim)
{
    const QList<QzSim::Record> events = sim.events();
    return int(std::count_if(events.cbegin(), events.cend(),
                             [](const QzSim::Record &r) { return r.bytes.startsWith("open"); }));
}

} // namespace

class TestFirmwareConsole : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void updateThroughTheMainWindowsPort();
    void memoriesClearedByTheUpdateAreRestored();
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
    QVERIFY(form1.startUp());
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
    const int opensBefore = opens(sim);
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
    QVERIFY(sim.waitFor([&](const QzSim &s) { return opens(s) >= opensBefore + 3; }));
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
    QTemporaryDir program;
    QDir(program.path()).mkdir("ports");
    QVERIFY(writeFile(program.filePath("VESK.INI"), "COM PORT=3\r\n\r\n\r\n\r\n57600\r\n"));
    QTemporaryDir firmwareFolder;
    QVERIFY(
        writeFile(firmwareFolder.filePath("41100124.bin"), toIntelHex(QByteArray(2000, '\x5A'))));

    QzSim sim;
    QVERIFY2(sim.start({"--link", program.filePath("ports/com3"), "--clear-memories-on-write"}),
             qPrintable(sim.error()));

    SharedState shared;
    FakeServices services;
    services.folder = program.path();
    Form1 form1(shared, services, createSystemSerialPort(program.path()));
    QVERIFY(form1.startUp());
    ProcessToolRunner runner;
    Form4 form4(shared, services, form1, runner);
    // As the window is opened from the configuration window.
    form4.setMemoryKeeper(std::make_unique<LinkMemoryKeeper>(form1, shared, form1.mainValues()));
    form4.show();
    form4.setFolder(firmwareFolder.path());
    form4.File1->setCurrentRow(0);
    form4.Command1->click();

    QCOMPARE(services.messages,
             (QList<QPair<QString, QString>>{
                 {QString(), QStringLiteral("New firmware successfully uploaded...")}}));
    // Saved before the update, in the memory file's format.
    const auto saved = readMemoryFile(readFile(program.filePath("82100123.mem")));
    QVERIFY(std::holds_alternative<MemorySnapshot>(saved));
    const MemorySnapshot before = std::get<MemorySnapshot>(saved);
    QCOMPARE(before.memories[0], (MemorySnapshot::Memory{"VVV DE QZ BEACON", 30}));
    QCOMPARE(before.memories[3], (MemorySnapshot::Memory{"TEST 73", 300}));
    // Offered: all four were cleared.
    QCOMPARE(services.asked.size(), 2);
    QVERIFY2(services.asked.last().startsWith("Memories 1, 2, 3, 4 differ"),
             qPrintable(services.asked.last()));
    // Restored on the wire with Save's commands, in order.
    QByteArray restore;
    for (int slot = 1; slot <= 4; ++slot)
        restore += command::storeSlot(slot, before.memories[slot - 1].repeat,
                                      before.memories[slot - 1].text);
    restore += command::toneFrequency(before.tone);
    QVERIFY(sim.received().endsWith(restore));
    // And the unit holds them again.
    LinkMemoryKeeper keeper(form1, shared, form1.mainValues());
    MemorySnapshot now;
    QString why;
    QVERIFY2(keeper.read(&now, &why), qPrintable(why));
    QCOMPARE(now.memories, before.memories);

    form1.closePort();
    sim.stop();
}

QTEST_MAIN(TestFirmwareConsole)
#include "tst_firmwareconsole.moc"
