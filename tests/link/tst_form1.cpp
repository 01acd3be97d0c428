// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes.h"

#include "protocol/replies.h"
#include "state/sharedstate.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/form3.h"
#include "windows/shape.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vesk;
using Behaviour = FakeSerialPort::Behaviour;

namespace {

enum class Answer { Retry, Exit, CloseBox };

// One console with a fake port in a temporary program folder.
struct Console {
    QTemporaryDir dir;
    SharedState shared;
    FakeServices services;
    FakeSerialPort *port = nullptr;
    std::unique_ptr<Form1> form;
    QList<Answer> answers; // given, in order, each time the connection-error window shows
    int form3Shown = 0;
    QTimer answerer;

    explicit Console(int configuredPort = 0)
    {
        services.folder = dir.path();
        if (configuredPort) {
            QFile ini(dir.filePath("VESK.INI"));
            ini.open(QIODevice::WriteOnly);
            ini.write(QByteArray("COM PORT=") + QByteArray::number(configuredPort) +
                      "\r\n\r\n\r\n\r\n57600\r\n");
        }
        auto fake = std::make_unique<FakeSerialPort>();
        port = fake.get();
        form = std::make_unique<Form1>(shared, services, std::move(fake));
        form->setSilentPortWait(2, 20);
        answerer.setInterval(10);
        QObject::connect(&answerer, &QTimer::timeout, [this] { answer(); });
        answerer.start();
    }

    void answer()
    {
        Form3 *f3 = form->connectionErrorWindow();
        if (!f3 || !f3->isVisible())
            return;
        ++form3Shown;
        const Answer a = answers.isEmpty() ? Answer::Exit : answers.takeFirst();
        if (a == Answer::Retry)
            f3->Command1->click();
        else if (a == Answer::Exit)
            f3->Command2->click();
        else
            f3->close();
    }

    QList<QByteArray> writtenLines() const
    {
        QList<QByteArray> lines;
        for (const auto &w : port->written)
            lines.append(w.line);
        return lines;
    }
};

// The lines the console writes (without CR LF) and the pauses it takes ("300 ms"), in order.
struct Schedule {
    QStringList steps;

    explicit Schedule(Console &c)
    {
        QObject::connect(&c.form->waitTimer(), &WaitTimer::waitStarted, c.form.get(),
                         [this](int ms) { steps.append(QStringLiteral("%1 ms").arg(ms)); });
        c.port->onWrite = [this](const QByteArray &line) {
            steps.append(QString::fromLatin1(line.chopped(2)));
        };
    }
};

// The operations of the windows that write to the device.
enum class Operation {
    StartUp,
    SlotFetch,
    Reselection,
    SaveWithSlot,
    SaveWithoutSlot,
    Send,
    ConfigSave
};

// Runs one operation on a console whose port is open, as the user starts it. The configuration
// window is left as the operation leaves it, then closed.
void run(Console &c, Operation operation)
{
    Form1 &f = *c.form;
    switch (operation) {
    case Operation::StartUp:
        QVERIFY(f.startUp());
        break;
    case Operation::SlotFetch:
        f.Command1[1]->click();
        break;
    case Operation::Reselection:
        f.mainValues().currentSlot = 2;
        f.Command1[1]->click();
        break;
    case Operation::SaveWithSlot:
        f.mainValues().currentSlot = 3;
        f.Command4->click();
        break;
    case Operation::SaveWithoutSlot:
        f.Command4->click();
        break;
    case Operation::Send:
        f.Command5->click();
        break;
    case Operation::ConfigSave:
        QTimer::singleShot(0, &f, [&f] {
            Form2 *config = f.configurationWindow();
            config->Command2->click();
            config->hide();
        });
        f.Command3->click();
        break;
    }
}

// A console whose device is open on COM2 and answers nothing, with the boxes filled.
void openSilentDevice(Console &c)
{
    c.shared.comPort = 2;
    c.port->setPort(2, Behaviour::Silent);
    QVERIFY(c.port->open(2));
    c.form->Text1->setText(QStringLiteral("HI"));
    c.form->Text2->setText(QStringLiteral("10"));
    c.form->Text3->setText(QStringLiteral("900"));
    c.form->Text4->setText(QStringLiteral("20"));
}

// Makes another window the active one and then the console again, as switching to another
// program and back does.
bool activateAnotherWindowAndReturn(QWidget *console)
{
    QWidget other;
    other.show();
    other.activateWindow();
    if (!QTest::qWaitForWindowActive(&other))
        return false;
    console->activateWindow();
    return QTest::qWaitForWindowActive(console);
}

QList<int> range(int from, int to)
{
    QList<int> list;
    for (int i = from; i <= to; ++i)
        list.append(i);
    return list;
}

} // namespace

class TestForm1 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void scanFindsDevice_data();
    void scanFindsDevice();
    void startUpResetsDisplayAndShowsDevice();
    void requestsGoOutInOrderWithTheirPauses();
    void repliesEndPausesEarlyAndFillBoxes();
    void noPortsRetryStartsAtComTwo();
    void closeBoxKeepsTheLastAnswer();
    void portOutOfRangeEndsInConnectionError_data();
    void portOutOfRangeEndsInConnectionError();
    void skippedPortsAreNamedInConnectionError();
    void settingsAreReadFromTheirChosenFolder();

    void arrivalCutsAPauseShort();
    void pauseWithoutArrivalRunsFullLength();
    void dataArrivingDuringTheHandlersWaitIsReadOnce();
    void endlessArrivalsDoNotExhaustTheStack();
    void identificationLineFillsDeviceLine();
    void ctrlZIsAnOrdinaryCharacter();

    void echoClearedOnTheHundredAndFirstIdleTick();
    void focusInEchoBoxStopsTheCount();

    void writeWithoutPortTellsTheUser();
    void vanishedDeviceClosesPortAndTellsOnce();
    void exitEndsTheProgram();
    void configOpensOneConfigurationWindowModally();
    void closingTheWindowClosesThePort();
    void firmwareHostClosesAndReopensSamePort();
    void layoutAndLamps();
    void activationFocusesMessageBox();

    void pauseSchedule_data();
    void pauseSchedule();
    void oneMessagePerFailedOperation_data();
    void oneMessagePerFailedOperation();
    void returnFromConfigurationFocusesMessageBox();
    void otherActivationsKeepTheFocus_data();
    void otherActivationsKeepTheFocus();
    void echoCaretStopsAfterTheThousandthCharacter();
};

void TestForm1::scanFindsDevice_data()
{
    QTest::addColumn<int>("configured");
    QTest::addColumn<QList<int>>("devicePorts");
    QTest::addColumn<QList<int>>("otherPorts"); // with their behaviour below
    QTest::addColumn<int>("otherBehaviour");
    QTest::addColumn<QList<int>>("tried");

    QTest::newRow("device on the configured port")
        << 3 << QList<int>{3, 4} << QList<int>{} << int(Behaviour::Absent) << QList<int>{3};
    QTest::newRow("COM5 absent, device on COM6")
        << 5 << QList<int>{6} << QList<int>{} << int(Behaviour::Absent) << QList<int>{5, 6};
    QTest::newRow("no settings file starts at COM2")
        << 0 << QList<int>{1, 2} << QList<int>{} << int(Behaviour::Absent) << QList<int>{2};
    QTest::newRow("settings refused")
        << 2 << QList<int>{4} << QList<int>{2, 3} << int(Behaviour::Refuses) << range(2, 4);
    QTest::newRow("busy port skipped")
        << 2 << QList<int>{3} << QList<int>{2} << int(Behaviour::Busy) << QList<int>{2, 3};
    QTest::newRow("permission denied skipped")
        << 2 << QList<int>{3} << QList<int>{2} << int(Behaviour::Denied) << QList<int>{2, 3};
    QTest::newRow("silent ports given up")
        << 2 << QList<int>{5} << QList<int>{2, 3, 4} << int(Behaviour::Silent) << range(2, 5);
    QTest::newRow("device on COM64")
        << 60 << QList<int>{64} << QList<int>{} << int(Behaviour::Absent) << range(60, 64);
}

void TestForm1::scanFindsDevice()
{
    QFETCH(int, configured);
    QFETCH(QList<int>, devicePorts);
    QFETCH(QList<int>, otherPorts);
    QFETCH(int, otherBehaviour);
    QFETCH(QList<int>, tried);

    Console c(configured);
    for (int com : devicePorts)
        c.port->setPort(com, Behaviour::Device);
    for (int com : otherPorts)
        c.port->setPort(com, Behaviour(otherBehaviour));

    QVERIFY(c.form->startUp());
    QCOMPARE(c.port->opened, tried);
    QCOMPARE(c.shared.comPort, tried.last());
    QVERIFY(c.port->isOpen());
    QCOMPARE(c.form3Shown, 0);
    QVERIFY(c.services.exits.isEmpty());
    QVERIFY(c.form->Label2->text().endsWith(QStringLiteral("Port : COM%1").arg(tried.last())));
    if (Behaviour(otherBehaviour) == Behaviour::Silent)
        QCOMPARE(c.port->closes, otherPorts.size());
}

void TestForm1::startUpResetsDisplayAndShowsDevice()
{
    Console c(2);
    c.port->setPort(2, Behaviour::Device);
    c.form->Text1->setText("OLD");
    c.form->Text2->setText("9");
    c.form->Text5->setText("echo");
    c.form->Shape2[6]->setFillColor(Form1::LampOn);
    QCOMPARE(c.form->Label2->text(), initialDeviceLineText());
    QCOMPARE(c.form->Label2->text().size(), 78);

    QVERIFY(c.form->startUp());
    QVERIFY(!c.form->isVisible()); // shown by the caller once start-up is done
    QCOMPARE(c.shared.appVersion, appVersionText());
    QCOMPARE(c.form->Text1->text(), QString());
    QCOMPARE(c.form->Text2->text(), QString());
    QCOMPARE(c.form->Text5->text(), QStringLiteral("..."));
    for (Shape *lamp : c.form->Shape2)
        QCOMPARE(lamp->fillColor(), Form1::LampOff);
    QCOMPARE(c.form->Label2->text(),
             QStringLiteral("Device : DA10 (S/N 50731)          FW : 1.2           Port : COM2"));
    QCOMPARE(c.form->mainValues().deviceFound, qint16(1));
    QVERIFY(c.form->Timer1->isActive());
}

void TestForm1::requestsGoOutInOrderWithTheirPauses()
{
    Console c(2);
    c.port->setPort(2, Behaviour::Device);
    qint64 identifiedAt = -1;
    QObject::connect(c.port, &SerialPort::portEvent, [&] {
        if (identifiedAt < 0)
            identifiedAt = c.port->now();
    });
    QVERIFY(c.form->startUp());

    const QList<QByteArray> expected{"L\r\n", "M\r\n", "N\r\n", "O\r\n", "T\r\n"};
    QCOMPARE(c.writtenLines(), expected);
    const auto &w = c.port->written;
    // The device answers nothing: every pause runs its full length.
    QVERIFY2(w[0].ms - identifiedAt >= 1000 + 50, qPrintable(QString::number(w[0].ms)));
    for (int i = 1; i < 4; ++i)
        QVERIFY2(w[i].ms - w[i - 1].ms >= 100, qPrintable(QString::number(w[i].ms - w[i - 1].ms)));
    QVERIFY(w[4].ms - w[3].ms >= 100 + 300 + 300);
    QVERIFY(w[4].ms - w[3].ms < 700 + 3000);
}

void TestForm1::repliesEndPausesEarlyAndFillBoxes()
{
    Console c(2);
    c.port->setPort(2, Behaviour::Device);
    const QHash<QByteArray, QByteArray> replies{{"L\r\n", "#L0\r\n"},
                                                {"M\r\n", "#M712.5\r\n"},
                                                {"N\r\n", "#N1\r\n"},
                                                {"O\r\n", "#O13.5\r\n"}};
    c.port->onWrite = [&](const QByteArray &line) {
        if (replies.contains(line))
            c.port->arrive(replies.value(line));
    };
    QVERIFY(c.form->startUp());

    // Always ".": the box is read back by Save and Send, whose reading knows no other separator.
    QCOMPARE(c.form->Text3->text(), QStringLiteral("712.5"));
    QCOMPARE(c.form->Text4->text(), QStringLiteral("14"));
    QCOMPARE(c.shared.outputMode, qint16(1));
    QCOMPARE(c.shared.speedReverse, qint16(1));
    const auto &w = c.port->written;
    QCOMPARE(w.size(), 5);
    // Each 100 ms pause ends with the handler's 50 ms wait after the reply, not after 100 ms...
    // but never before that wait is over.
    for (int i = 1; i < 4; ++i)
        QVERIFY2(w[i].ms - w[i - 1].ms >= 50, qPrintable(QString::number(w[i].ms - w[i - 1].ms)));
}

void TestForm1::noPortsRetryStartsAtComTwo()
{
    Console c(5);
    c.answers = {Answer::Retry, Answer::Exit};
    QVERIFY(!c.form->startUp());
    QCOMPARE(c.form3Shown, 2);
    QCOMPARE(c.port->opened, range(5, 64) + range(2, 64));
    QCOMPARE(c.services.exits, QList<int>{0});
    QVERIFY(!c.form->isVisible());
    QVERIFY(c.port->written.isEmpty());
}

void TestForm1::closeBoxKeepsTheLastAnswer()
{
    {
        Console c(60);
        c.answers = {Answer::CloseBox};
        QVERIFY(!c.form->startUp());
        QCOMPARE(c.form3Shown, 1);
        QCOMPARE(c.services.exits, QList<int>{0});
    }
    {
        Console c(60);
        c.answers = {Answer::Retry, Answer::CloseBox, Answer::Exit};
        QVERIFY(!c.form->startUp());
        QCOMPARE(c.form3Shown, 3);
        QCOMPARE(c.port->opened, range(60, 64) + range(2, 64) + range(2, 64));
    }
}

void TestForm1::portOutOfRangeEndsInConnectionError_data()
{
    QTest::addColumn<int>("configured");
    QTest::newRow("COM70") << 70;
    QTest::newRow("COM32767 cannot be increased") << 32767;
}

void TestForm1::portOutOfRangeEndsInConnectionError()
{
    QFETCH(int, configured);
    Console c(configured);
    c.port->setPort(2, Behaviour::Device);
    c.answers = {Answer::Retry};
    QVERIFY(c.form->startUp());
    QCOMPARE(c.form3Shown, 1);
    QCOMPARE(c.port->opened, (QList<int>{configured, 2}));
    QCOMPARE(c.shared.comPort, qint16(2));
}

void TestForm1::skippedPortsAreNamedInConnectionError()
{
    Console c(2);
    c.port->setPort(3, Behaviour::Busy);
    c.port->setPort(5, Behaviour::Denied);
    QString shownLines;
    QTimer peek;
    QObject::connect(&peek, &QTimer::timeout, [&] {
        if (c.form->connectionErrorWindow() && c.form->connectionErrorWindow()->isVisible())
            shownLines = c.form->connectionErrorWindow()->Label3->text();
    });
    peek.start(1);
    c.answers = {Answer::Exit};
    QVERIFY(!c.form->startUp());
    const QStringList lines = shownLines.split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith("COM3 (/dev/fake3)"));
    QVERIFY(lines[0].contains("in use"));
    QVERIFY(lines[1].startsWith("COM5 (/dev/fake5)"));
    QVERIFY(lines[1].contains("permission"));
    Form3 *f3 = c.form->connectionErrorWindow();
    QCOMPARE(f3->Label2->text().left(25), QStringLiteral("Here is not any COM port "));
    QVERIFY(f3->height() > 2895 / 15); // the lines lie below the window's own texts
}

void TestForm1::settingsAreReadFromTheirChosenFolder()
{
    // An installed console reads VESK.INI from the user's data folder, not from beside itself.
    Console c;
    QTemporaryDir userData;
    QFile ini(userData.filePath("VESK.INI"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("COM PORT=7\r\n\r\n\r\n\r\n38400\r\n");
    ini.close();
    c.services.settingsFolder = userData.path();
    c.port->setPort(7, Behaviour::Device);
    QVERIFY(c.form->startUp());
    QCOMPARE(c.port->opened, QList<int>{7});
    QCOMPARE(c.shared.uploadBaud, 38400);
}

void TestForm1::arrivalCutsAPauseShort()
{
    Console c;
    QTimer::singleShot(100, c.port, [&] { c.port->arrive("#WX\r\n"); });
    QElapsedTimer clock;
    clock.start();
    c.form->Delay(1000);
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= 150, qPrintable(QString::number(took)));
    QVERIFY2(took < 900, qPrintable(QString::number(took)));
    QCOMPARE(c.shared.echoText, QStringLiteral("X"));
    QCOMPARE(c.form->waitTimer().elapsed(), qint16(-1));
    QVERIFY(!c.form->waitTimer().isWaiting());
}

void TestForm1::pauseWithoutArrivalRunsFullLength()
{
    Console c;
    int ticksDuringWait = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticksDuringWait; });
    other.start(10);
    QElapsedTimer clock;
    clock.start();
    c.form->Delay(300);
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(ticksDuringWait >= 3); // other events ran during the pause
}

void TestForm1::dataArrivingDuringTheHandlersWaitIsReadOnce()
{
    Console c;
    c.port->arrive("#WA\r\n#W");
    QTimer::singleShot(20, c.port, [&] { c.port->arrive("B\r\n#WC\r\n"); });
    QTimer::singleShot(30, c.port, [&] { c.port->arrive("#WD\r\n"); });
    c.form->Delay(500);
    QTest::qWait(200);
    // The innermost call read everything that had come by then, the record split over two
    // arrivals whole; the outer calls read nothing more.
    QCOMPARE(c.shared.echoText, QStringLiteral("ABCD"));
    QCOMPARE(c.form->Text5->text(), QStringLiteral("ABCD"));
    QCOMPARE(c.port->bytesWaiting(), 0);
}

void TestForm1::endlessArrivalsDoNotExhaustTheStack()
{
    Console c;
    int sent = 0;
    QTimer flood;
    QObject::connect(&flood, &QTimer::timeout, [&] {
        c.port->arrive("#WA\r\n");
        ++sent;
    });
    flood.start(1);
    QTest::qWait(1500);
    flood.stop();
    QTRY_COMPARE_WITH_TIMEOUT(c.port->bytesWaiting(), 0, 5000);
    QTest::qWait(200);
    // A record cut by the 256-character read is lost, as the handler keeps nothing between
    // reads; every other one arrives.
    QVERIFY(c.shared.echoText.size() > sent * 9 / 10);
    QCOMPARE(c.shared.echoText, QString(c.shared.echoText.size(), 'A'));
}

void TestForm1::identificationLineFillsDeviceLine()
{
    Console c;
    c.shared.comPort = 7;
    c.port->arrive("DA10 v1.2 S/N : 50731 \r\n#O99\r\n");
    QTRY_COMPARE(c.form->mainValues().deviceFound, qint16(1));
    QCOMPARE(c.shared.deviceModel, QStringLiteral("DA10"));
    QCOMPARE(c.form->Label2->text(),
             QStringLiteral("Device : DA10 (S/N 50731)          FW : 1.2           Port : COM7"));
    QCOMPARE(c.form->Text4->text(), QString()); // records after the line have no effect
}

void TestForm1::ctrlZIsAnOrdinaryCharacter()
{
    Console c;
    c.port->arrive("#W\x1a\r\n#WB\r\n");
    QTRY_COMPARE(c.shared.echoText, QStringLiteral("\x1a"
                                                   "B"));
    QVERIFY(c.services.exits.isEmpty());
}

void TestForm1::echoClearedOnTheHundredAndFirstIdleTick()
{
    Console c;
    c.form->stopTimer1();
    c.port->arrive("#WA\r\n");
    QTRY_COMPARE(c.shared.echoText, QStringLiteral("A"));
    for (int i = 0; i < 40; ++i)
        c.form->timer1Tick();
    c.port->arrive("#WB\r\n"); // an echo starts the count afresh
    QTRY_COMPARE(c.shared.echoText, QStringLiteral("AB"));
    QCOMPARE(c.form->mainValues().idleTicks, qint16(0));
    for (int i = 0; i < 100; ++i)
        c.form->timer1Tick();
    QCOMPARE(c.form->Text5->text(), QStringLiteral("AB"));
    c.form->timer1Tick();
    QCOMPARE(c.form->Text5->text(), QString());
    QCOMPARE(c.shared.echoText, QString());
    QCOMPARE(c.form->mainValues().idleTicks, qint16(0));
}

void TestForm1::focusInEchoBoxStopsTheCount()
{
    Console c;
    c.form->stopTimer1();
    c.form->show();
    QApplication::setActiveWindow(c.form.get());
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.form->Text5->setText("ECHO");
    for (int i = 0; i < 60; ++i)
        c.form->timer1Tick();
    c.form->Text5->setFocus();
    QTRY_COMPARE(c.shared.echoFocused, qint16(1));
    for (int i = 0; i < 300; ++i)
        c.form->timer1Tick();
    QCOMPARE(c.form->Text5->text(), QStringLiteral("ECHO"));
    c.form->Text1->setFocus();
    QTRY_COMPARE(c.shared.echoFocused, qint16(0));
    for (int i = 0; i < 40; ++i)
        c.form->timer1Tick();
    QCOMPARE(c.form->Text5->text(), QStringLiteral("ECHO"));
    c.form->timer1Tick();
    QCOMPARE(c.form->Text5->text(), QString());
}

void TestForm1::writeWithoutPortTellsTheUser()
{
    Console c;
    QVERIFY(!c.form->write("T\r\n"));
    QCOMPARE(c.services.messages.size(), 1);
    QVERIFY(c.services.messages[0].contains("not connected"));

    c.port->setPort(2, Behaviour::Silent);
    QVERIFY(c.port->open(2));
    QVERIFY(c.form->write("J1\r\n"));
    QCOMPARE(c.writtenLines(), QList<QByteArray>{"J1\r\n"});
    c.port->failWrites = true;
    QVERIFY(!c.form->write("K1\r\n"));
    QCOMPARE(c.services.messages.size(), 2);
}

// At rest, the loss is told by the device line alone; the next command is refused once.
void TestForm1::vanishedDeviceClosesPortAndTellsOnce()
{
    Console c(2);
    c.port->setPort(2, Behaviour::Device);
    QVERIFY(c.form->startUp());
    c.port->setPort(2, Behaviour::Absent);
    c.port->unplug();
    QTRY_COMPARE(c.form->Label2->text(),
                 QStringLiteral("disconnected, waiting for the unit on COM2"));
    QVERIFY(c.services.messages.isEmpty());
    QVERIFY(!c.form->write("J1\r\n"));
    QCOMPARE(c.services.messages.size(), 1);
    QVERIFY(c.services.messages[0].contains("not connected"));
    QVERIFY(c.services.messages[0].contains("COM2"));
}

void TestForm1::exitEndsTheProgram()
{
    Console c;
    c.form->Command2->click();
    QCOMPARE(c.services.exits, QList<int>{0});
}

void TestForm1::configOpensOneConfigurationWindowModally()
{
    Console c;
    c.form->stopTimer1();
    int firmwareWindowOpened = 0;
    c.form->setFirmwareWindowOpener([&] { ++firmwareWindowOpened; });
    QList<Form2 *> shown;
    for (int round = 0; round < 2; ++round) {
        QTimer::singleShot(50, [&] {
            Form2 *f2 = c.form->configurationWindow();
            QVERIFY(f2 && f2->isVisible() && f2->isModal());
            shown.append(f2);
            f2->Command3->click(); // the way to the firmware window
            f2->hide();
        });
        c.form->Command3->click();
    }
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0], shown[1]); // created on first use, then shown again
    QCOMPARE(shown[0]->parentWidget(), c.form.get());
    QVERIFY(firmwareWindowOpened >= 1);
}

void TestForm1::closingTheWindowClosesThePort()
{
    Console c;
    c.port->setPort(2, Behaviour::Silent);
    QVERIFY(c.port->open(2));
    c.form->show();
    QVERIFY(c.form->close());
    QVERIFY(!c.port->isOpen());
    QCOMPARE(c.port->closes, 1);
    QVERIFY(c.services.exits.isEmpty());
}

void TestForm1::firmwareHostClosesAndReopensSamePort()
{
    Console c(4);
    c.port->setPort(4, Behaviour::Device);
    QVERIFY(c.form->startUp());
    c.form->stopTimer1();
    QVERIFY(!c.form->Timer1->isActive());
    c.form->closePort();
    c.form->closePort(); // closing a closed port does nothing
    QVERIFY(!c.port->isOpen());
    QCOMPARE(c.port->closes, 1);
    QString why;
    QVERIFY(c.form->reopenPort(&why));
    QCOMPARE(c.port->opened.last(), 4);
    QCOMPARE(c.form->programmerPort(), QStringLiteral("/dev/fake4"));
    c.form->startTimer1();
    QVERIFY(c.form->Timer1->isActive());

    c.form->closePort();
    c.port->setPort(4, Behaviour::Busy);
    QVERIFY(!c.form->reopenPort(&why));
    QVERIFY(why.contains("COM4"));
    QVERIFY(why.contains("in use"));
}

void TestForm1::layoutAndLamps()
{
    Console c;
    Form1 &f = *c.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("VESK - PC Console"));
    QCOMPARE(f.size(), QSize(618, 299));
    QCOMPARE(f.Text5->geometry(), QRect(40, 32, 537, 28));
    QCOMPARE(f.Command1[3]->geometry(), QRect(248, 216, 49, 49));
    QCOMPARE(f.Shape2[3]->geometry(), QRect(240, 208, 65, 65));
    QCOMPARE(f.Shape2[7]->geometry(), QRect(528, 96, 65, 65));
    QCOMPARE(f.Command2->text(), QStringLiteral("Exit"));
    QCOMPARE(f.Label6->text(), QStringLiteral("Z I D O D E  Labs."));
    QCOMPARE(f.Text5->palette().color(QPalette::Text), QColor(0, 255, 0));
    QCOMPARE(f.Text5->focusPolicy(), Qt::ClickFocus);
    QCOMPARE(f.windowIcon().availableSizes().value(0), QSize(64, 64));

    // Tab order from the message box round the window.
    const QList<QWidget *> order{f.Text1,       f.Command1[0], f.Command1[1], f.Command1[2],
                                 f.Command1[3], f.Command2,    f.Command3,    f.Text2,
                                 f.Command4,    f.Text3,       f.Text4,       f.Command5};
    for (int i = 1; i < order.size(); ++i)
        QCOMPARE(order[i - 1]->nextInFocusChain(), order[i]);
}

void TestForm1::activationFocusesMessageBox()
{
    Console c;
    c.form->stopTimer1();
    c.form->show();
    QApplication::setActiveWindow(c.form.get());
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    QTRY_COMPARE(QApplication::focusWidget(), c.form->Text1);
}

void TestForm1::pauseSchedule_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("schedule");

    // Start-up: the receive handler's wait for the identification line, the pause before the
    // parameter read and its own, the four requests, two pauses, "T".
    QTest::newRow("start-up") << int(Operation::StartUp)
                              << QStringList{"50 ms",  "1000 ms", "1000 ms", "L",      "100 ms",
                                             "M",      "100 ms",  "N",       "100 ms", "O",
                                             "100 ms", "300 ms",  "300 ms",  "T",      "500 ms"};
    QTest::newRow("slot selection")
        << int(Operation::SlotFetch) << QStringList{"J2", "300 ms", "K2", "100 ms"};
    QTest::newRow("reselection") << int(Operation::Reselection) << QStringList{"P2"};
    QTest::newRow("save with a slot")
        << int(Operation::SaveWithSlot) << QStringList{"C3 10 HI", "500 ms", "F900", "200 ms"};
    QTest::newRow("save without a slot")
        << int(Operation::SaveWithoutSlot) << QStringList{"F900", "200 ms"};
    QTest::newRow("send") << int(Operation::Send)
                          << QStringList{"F900", "200 ms", "R20 HI", "500 ms"};
    QTest::newRow("configuration save")
        << int(Operation::ConfigSave) << QStringList{"H0", "100 ms", "G1", "100 ms", "Q"};
}

void TestForm1::pauseSchedule()
{
    QFETCH(int, operation);
    QFETCH(QStringList, schedule);

    Console c(2);
    c.form->stopTimer1();
    if (Operation(operation) == Operation::StartUp)
        c.port->setPort(2, Behaviour::Device);
    else
        openSilentDevice(c);
    c.shared.outputMode = 1;
    Schedule recorded(c);

    run(c, Operation(operation));

    QCOMPARE(recorded.steps, schedule);
    QVERIFY(c.services.messages.isEmpty());
}

void TestForm1::oneMessagePerFailedOperation_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QByteArray>("vanishAfter"); // the device goes during the pause after it
    QTest::addColumn<QByteArray>("vanishAt");    // the write of this line finds it gone
    QTest::addColumn<bool>("closed");            // the port is closed before the operation
    QTest::addColumn<QString>("message");

    struct Sender {
        const char *name;
        Operation operation;
        QByteArray first;
        QByteArray second;
    };
    const Sender senders[] = {{"slot fetch", Operation::SlotFetch, "J", "K"},
                              {"save", Operation::SaveWithSlot, "C", "F"},
                              {"send", Operation::Send, "F", "R"},
                              {"configuration save", Operation::ConfigSave, "H", "G"}};
    for (const Sender &s : senders) {
        QTest::addRow("%s: lost during a pause", s.name)
            << int(s.operation) << s.first << QByteArray() << false << "was disconnected";
        QTest::addRow("%s: first write fails", s.name)
            << int(s.operation) << QByteArray() << s.first << false << "Sending to the QZ unit";
        QTest::addRow("%s: second write fails", s.name)
            << int(s.operation) << QByteArray() << s.second << false << "Sending to the QZ unit";
        QTest::addRow("%s: port closed", s.name)
            << int(s.operation) << QByteArray() << QByteArray() << true << "not connected";
    }
    QTest::newRow("start-up: lost during the parameter read")
        << int(Operation::StartUp) << QByteArray("M") << QByteArray() << false
        << "was disconnected";
    QTest::newRow("start-up: a request fails")
        << int(Operation::StartUp) << QByteArray() << QByteArray("N") << false
        << "Sending to the QZ unit";
}

void TestForm1::oneMessagePerFailedOperation()
{
    QFETCH(int, operation);
    QFETCH(QByteArray, vanishAfter);
    QFETCH(QByteArray, vanishAt);
    QFETCH(bool, closed);
    QFETCH(QString, message);

    Console c(2);
    c.form->stopTimer1();
    if (Operation(operation) == Operation::StartUp)
        c.port->setPort(2, Behaviour::Device);
    else
        openSilentDevice(c);
    if (closed)
        c.form->closePort();
    c.port->vanishAtWriteOf = vanishAt;
    c.port->onWrite = [&](const QByteArray &line) {
        if (!vanishAfter.isEmpty() && line.startsWith(vanishAfter))
            QTimer::singleShot(0, c.port, [&] { c.port->unplug(); });
    };

    run(c, Operation(operation));
    QTest::qWait(50); // a queued loss notice has come by now

    QCOMPARE(c.services.messages.size(), 1);
    QVERIFY2(c.services.messages[0].contains(message), qPrintable(c.services.messages[0]));
    QVERIFY(!c.port->isOpen());

    // The next operation fails on its own and says so once more.
    c.form->Command5->click();
    QCOMPARE(c.services.messages.size(), 2);
    QVERIFY(c.services.messages[1].contains("not connected"));
}

void TestForm1::returnFromConfigurationFocusesMessageBox()
{
    Console c;
    c.form->stopTimer1();
    c.form->show();
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    QTRY_COMPARE(QApplication::focusWidget(), c.form->Text1);
    c.form->Text3->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), c.form->Text3);

    QTimer::singleShot(50, c.form.get(), [&] { c.form->configurationWindow()->hide(); });
    c.form->Command3->click();

    QCOMPARE(c.form->focusWidget(), c.form->Text1);
    c.form->activateWindow(); // as the window system does when the configuration window hides
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    QTRY_COMPARE(QApplication::focusWidget(), c.form->Text1);
}

void TestForm1::otherActivationsKeepTheFocus_data()
{
    QTest::addColumn<bool>("messageBox"); // else another program

    QTest::newRow("another program and back") << false;
    QTest::newRow("a message box closed") << true;
}

void TestForm1::otherActivationsKeepTheFocus()
{
    QFETCH(bool, messageBox);
    Console c;
    c.form->stopTimer1();
    c.form->show();
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    c.form->Text3->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), c.form->Text3);

    if (messageBox) {
        QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("Told."),
                        QMessageBox::Ok, c.form.get());
        QTimer::singleShot(50, &box, [&box] { box.accept(); });
        box.exec();
        c.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    } else {
        QVERIFY(activateAnotherWindowAndReturn(c.form.get()));
    }

    QTest::qWait(20);
    QCOMPARE(QApplication::focusWidget(), c.form->Text3);
}

void TestForm1::echoCaretStopsAfterTheThousandthCharacter()
{
    Console c;
    c.form->stopTimer1();
    c.shared.echoText = QString(1000, u'A');
    c.port->arrive("#WB\r\n");
    QTRY_COMPARE(c.form->Text5->text().size(), 1001);
    QCOMPARE(c.form->Text5->cursorPosition(), 1000);

    c.shared.echoText = QString(10, u'A');
    c.port->arrive("#WB\r\n");
    QTRY_COMPARE(c.form->Text5->text().size(), 11);
    QCOMPARE(c.form->Text5->cursorPosition(), 11);
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
