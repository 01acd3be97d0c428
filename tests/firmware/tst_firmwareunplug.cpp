// SPDX-License-Identifier: GPL-3.0-or-later
// The unit unplugged while the firmware window's update writes through the real avrdude: the
// programmer is ended at once, the backup stays, and the message names the way back; and that
// way back, the window's recovery of a unit that only answers its bootloader.
#include "firmware/intelhex.h"
#include "firmwarefakes.h"
#include "hexfixture.h"
#include "port/systemserialport.h"
#include "qzsimprocess.h"
#include "recoveryanswer.h"
#include "startuponsim.h"
#include "windows/form1.h"
#include "windows/form4.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace vesk;
using namespace vesk::test;

class TestFirmwareUnplug : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void unplugDuringTheWrite();
    void recoverAUnitThatOnlyAnswersItsBootloader();
};

void TestFirmwareUnplug::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        QSKIP("avrdude is not installed (scripts/install-deps.sh installs it)");
}

void TestFirmwareUnplug::unplugDuringTheWrite()
{
    QTemporaryDir program;
    QDir(program.path()).mkdir("ports");
    QVERIFY(writeFile(program.filePath("VESK.INI"), "COM PORT=3\r\n\r\n\r\n\r\n57600\r\n"));
    QTemporaryDir firmwareFolder;
    const QByteArray former = pattern(32 * 1024, 1);
    // Long enough at the line's real rate to be cut short.
    QVERIFY(writeFile(firmwareFolder.filePath("41100124.bin"), toIntelHex(pattern(30000, 2))));
    QzSim sim;
    QVERIFY(writeFile(sim.filePath("former.hex"), toIntelHex(former)));
    QVERIFY2(sim.start({"--link", program.filePath("ports/com3"), "--flash",
                        sim.filePath("former.hex"), "--realtime"}),
             qPrintable(sim.error()));

    SharedState shared;
    FakeServices services;
    services.folder = program.path();
    Form1 form1(shared, services, createSystemSerialPort(program.path()));
    QVERIFY(startUpOnSim(form1));
    ProcessToolRunner runner;
    Form4 form4(shared, services, form1, runner);
    form4.show();
    form4.setFolder(firmwareFolder.path());
    form4.File1->setCurrentRow(0);

    // One second into the write, the unit goes away.
    QElapsedTimer unplugged;
    QTimer watch;
    QElapsedTimer writing;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!writing.isValid() && form4.Label6->text().startsWith("Uploading"))
            writing.start();
        if (writing.isValid() && writing.elapsed() >= 1000 && !unplugged.isValid()) {
            sim.stop();
            unplugged.start();
        }
    });
    watch.start(50);
    form4.Command1->click();
    watch.stop();

    QVERIFY(unplugged.isValid());
    const qint64 endedMs = unplugged.elapsed();
    qInfo("from unplug to the update window's message: %lld ms", endedMs);
    QVERIFY2(endedMs < 10000, qPrintable(QString::number(endedMs)));
    QVERIFY(!services.messages.isEmpty());
    const QString message = services.messages.first().second;
    QVERIFY2(message.startsWith("Error with upload !"), qPrintable(message));
    QVERIFY2(message.contains("went away while the programmer was writing"), qPrintable(message));
    QVERIFY2(message.contains("vesk-cli firmware recover"), qPrintable(message));
    // The progress stopped where the port went: no percentage near the end was shown.
    QVERIFY2(!form4.Label6->text().contains("100%"), qPrintable(form4.Label6->text()));
    QCOMPARE(flashOf(readFile(program.filePath("82100123.bkp"))), former);
    QVERIFY(!form4.isVisible());
    form1.closePort();
}

// The unit comes back with a firmware that never starts: the main window waits for it, the
// firmware window offers the recovery, the programmer finds the bootloader, and the file given
// with the model is written after a read-back into a new file; then the unit is back.
void TestFirmwareUnplug::recoverAUnitThatOnlyAnswersItsBootloader()
{
    QTemporaryDir program;
    QDir(program.path()).mkdir("ports");
    QVERIFY(writeFile(program.filePath("VESK.INI"), "COM PORT=3\r\n\r\n\r\n\r\n57600\r\n"));
    const QByteArray halfWritten = pattern(32 * 1024, 3);
    const QByteArray firmware = pattern(3000, 2);
    QTemporaryDir firmwareFolder;
    QVERIFY(writeFile(firmwareFolder.filePath("41100124.bin"), toIntelHex(firmware)));
    auto sim = std::make_unique<QzSim>();
    QVERIFY2(sim->start({"--link", program.filePath("ports/com3")}), qPrintable(sim->error()));

    SharedState shared;
    FakeServices services;
    services.folder = program.path();
    Form1 form1(shared, services, createSystemSerialPort(program.path()));
    QVERIFY(startUpOnSim(form1));
    sim = std::make_unique<QzSim>();
    QVERIFY(writeFile(sim->filePath("half.hex"), toIntelHex(halfWritten)));
    QVERIFY2(sim->start({"--link", program.filePath("ports/com3"), "--no-app", "--flash",
                         sim->filePath("half.hex"), "--flash-out", sim->filePath("after.hex")}),
             qPrintable(sim->error()));
    // The main window has lost the unit and its looks find nothing that identifies itself.
    const auto opened = [&] {
        const QList<QzSim::Record> events = sim->events();
        return std::any_of(events.cbegin(), events.cend(),
                           [](const QzSim::Record &r) { return r.bytes.startsWith("open"); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(opened() && !form1.port().isOpen() &&
                                 form1.portWatch().state() == PortWatch::State::Waiting,
                             20000);
    QVERIFY(!form1.unitIdentified());

    ProcessToolRunner runner;
    Form4 form4(shared, services, form1, runner);
    form4.show();
    form4.setFolder(firmwareFolder.path());
    QVERIFY(form4.recoverButton->isVisible());
    bool dialogShown = false;
    answerRecoveryDialog(form4, "DA10", firmwareFolder.filePath("41100124.bin"), &dialogShown);
    QElapsedTimer clock;
    clock.start();
    form4.recoverButton->click();
    qInfo("recovery from the window on qzsim, from the click to the unit back: %lld ms",
          clock.elapsed());

    QVERIFY(dialogShown);
    QVERIFY2(services.messages.size() == 2, qPrintable(services.messages.value(0).second));
    QCOMPARE(services.messages[0].second, QStringLiteral("New firmware successfully uploaded..."));
    QVERIFY2(services.messages[1].second.startsWith(
                 "The flash read back before the write is kept in " +
                 QDir::toNativeSeparators(program.filePath("8210-recovery-"))),
             qPrintable(services.messages[1].second));
    QVERIFY(services.asked.last().startsWith("Nothing identifies itself on "));
    const QStringList backups = QDir(program.path()).entryList({"8210-recovery-*.bkp"});
    QCOMPARE(backups.size(), 1);
    QCOMPARE(flashOf(readFile(program.filePath(backups.first()))), halfWritten);
    // The unit is back: identified, and the window's port talks to it.
    QVERIFY(form1.unitIdentified());
    QCOMPARE(shared.deviceModel, QStringLiteral("DA10"));
    QVERIFY(!form4.isVisible());
    form1.closePort();
    sim->stop();
    QCOMPARE(flashOf(readFile(sim->filePath("after.hex"))).left(firmware.size()), firmware);
}

QTEST_MAIN(TestFirmwareUnplug)
#include "tst_firmwareunplug.moc"
