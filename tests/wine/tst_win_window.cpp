// SPDX-License-Identifier: GPL-3.0-or-later
// The main and configuration windows as a Windows program, with the Windows serial port, run
// under Wine by tst_wine_window, which plays the units with qzsim on these COM ports and checks
// the lines each one received:
//   COM1  a link to nothing, below the unit: the scan passes it
//   COM2  the unit of the start-up and the memories
//   COM3  the unit of the configuration window
//   COM4  a unit that is unplugged and plugged in again
//   COM5  a unit holding pattern(32 KiB, 1) in its flash, whose memories a write clears; the
//         update runs the avrdude.exe found on the PATH
// Screenshots of the windows go to the folder named by VESK_SCREENSHOTS.
#include "clicks.h"
#include "firmwarefakes.h"
#include "hexfixture.h"
#include "port/systemserialport.h"
#include "state/services.h"
#include "windows/fonts.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/form4.h"
#include "windows/linkmemorykeeper.h"

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

// The window as Windows draws it, frame and caption included, into the screenshot folder.
void saveScreenshot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("VESK_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(1000); // the last paint reaches Wine's screen
    const QRect frame = window->frameGeometry();
    const QPixmap shot =
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    QVERIFY2(shot.save(QDir(folder).filePath(name + QStringLiteral(".png"))), qPrintable(name));
}

// A console whose settings file starts the scan at startPort.
struct Console {
    QTemporaryDir folder;
    SharedState shared;
    std::unique_ptr<FakeServices> services;
    std::unique_ptr<Form1> form;

    bool start(int startPort)
    {
        QFile ini(folder.filePath(QStringLiteral("VESK.INI")));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write(QStringLiteral("COMPORT= %1\r\n\r\n\r\n\r\n57600\r\n").arg(startPort).toLatin1());
        ini.close();
        services = std::make_unique<FakeServices>();
        services->folder = folder.path();
        form = std::make_unique<Form1>(shared, *services, createSystemSerialPort(folder.path()));
        if (!form->startUp())
            return false;
        form->show();
        return QTest::qWaitForWindowExposed(form.get());
    }

    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
};

QString deviceLine(int comPort)
{
    return QStringLiteral("Device : DA10 (S/N 50731)          FW : 1.23           Port : COM%1")
        .arg(comPort);
}

} // namespace

class TestWinWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German));
        useWindowFonts();
    }
    void scanPassesAnAbsentPortAndMemoriesAreFetchedAndStored();
    void configurationSaveSendsItsLines();
    void unpluggedUnitIsWaitedForAndFoundAgain();
    void firmwareUpdateThroughTheMainWindowsPort();
};

void TestWinWindow::scanPassesAnAbsentPortAndMemoriesAreFetchedAndStored()
{
    Console console;
    QVERIFY(console.start(1));
    Form1 &f = *console.form;
    QCOMPARE(console.shared.comPort, 2);
    QCOMPARE(f.Label2->text(), deviceLine(2));

    console.click(f.Command1[2]);
    QCOMPARE(f.Text1->text(), QStringLiteral("QRV"));
    QCOMPARE(f.Text2->text(), QStringLiteral("120"));
    f.Text1->selectAll();
    QTest::keyClicks(f.Text1, QStringLiteral("beacon 1"));
    f.Text2->setText(QStringLiteral("45"));
    console.click(f.Command4);
    // The unit stored the memory: fetching it again brings back what was saved.
    console.click(f.Command1[0]);
    QCOMPARE(f.Text1->text(), QStringLiteral("VVV DE QZ BEACON"));
    console.click(f.Command1[2]);
    QCOMPARE(f.Text1->text(), QStringLiteral("BEACON 1"));
    QCOMPARE(f.Text2->text(), QStringLiteral("45"));
    saveScreenshot(&f, QStringLiteral("main-window"));
    QVERIFY(console.services->messages.isEmpty());
}

void TestWinWindow::configurationSaveSendsItsLines()
{
    Console console;
    QVERIFY(console.start(3));
    Form1 &f = *console.form;
    bool saved = false;
    QTimer::singleShot(300, &f, [&] {
        Form2 *config = f.configurationWindow();
        QVERIFY(config && config->isVisible());
        saveScreenshot(config, QStringLiteral("configuration-window"));
        test::clickIndicator(config->Check1);
        test::clickIndicator(config->Option1[2]);
        QTest::mouseClick(config->Command2, Qt::LeftButton);
        saved = true;
    });
    console.click(f.Command3); // returns when the window is hidden again
    QVERIFY(saved);
    QVERIFY(!f.configurationWindow()->isVisible());
    QVERIFY(console.services->messages.isEmpty());
}

void TestWinWindow::unpluggedUnitIsWaitedForAndFoundAgain()
{
    Console console;
    QVERIFY(console.start(4));
    Form1 &f = *console.form;
    f.portWatch().setLookInterval(200);
    QCOMPARE(f.Label2->text(), deviceLine(4));
    QTRY_COMPARE_WITH_TIMEOUT(f.Label2->text(),
                              QStringLiteral("disconnected, waiting for the unit on COM4"), 20000);
    saveScreenshot(&f, QStringLiteral("main-window-waiting"));
    QTRY_COMPARE_WITH_TIMEOUT(f.Label2->text(), deviceLine(4), 30000);
    QVERIFY(f.port().isOpen());
}

// The backup is the unit's flash and the memories are written back; tst_wine_window checks the
// written image and the restoring lines on the unit's side.
void TestWinWindow::firmwareUpdateThroughTheMainWindowsPort()
{
    QTemporaryDir program;
    QTemporaryDir firmwareFolder;
    QVERIFY(writeFile(program.filePath("VESK.INI"), "COMPORT= 5\r\n\r\n\r\n\r\n57600\r\n"));
    QVERIFY(writeFile(firmwareFolder.filePath("41100124.bin"), toIntelHex(pattern(2000, 2))));
    SharedState shared;
    FakeServices services;
    services.folder = program.path();
    Form1 form1(shared, services, createSystemSerialPort(program.path()));
    QVERIFY(form1.startUp());
    ProcessToolRunner runner;
    QVERIFY2(!runner.findProgrammer(program.path()).isEmpty(), "avrdude.exe is not on the PATH");
    Form4 form4(shared, services, form1, runner);
    form4.setMemoryKeeper(LinkMemoryKeeper::of(form1));
    form4.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form4));
    form4.setFolder(firmwareFolder.path());
    form4.File1->setCurrentRow(0);
    form4.Command1->click();

    QCOMPARE(services.messages.size(), 1);
    QCOMPARE(services.messages.first().second,
             QStringLiteral("New firmware successfully uploaded..."));
    QCOMPARE(flashOf(readFile(program.filePath("82100123.bkp"))), pattern(32 * 1024, 1));
    QVERIFY(!services.asked.isEmpty());
    QVERIFY(services.asked.last().startsWith(QStringLiteral("Memories 1, 2, 3, 4 differ")));
    QVERIFY(form1.port().isOpen());
    form1.closePort();
}

QTEST_MAIN(TestWinWindow)
#include "tst_win_window.moc"
