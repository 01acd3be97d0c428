// SPDX-License-Identifier: GPL-3.0-or-later
// The console window's start-up: the scan, the requests and their pauses, the
// connection-error window, and data that arrives while the window waits.
#include "form1console.h"

using namespace vesk;
using namespace vesk::test;

// Drives a real Form1 against the fake port, without showing the window. A test first gives the
// ports their behaviour and queues the answers for the connection-error window, then calls
// startUp, which returns once the scan and the requests are over or the user has chosen to exit.
// Afterwards the test reads what the fakes recorded: ports tried, lines written with their times,
// closes and exit codes. The later tests skip startUp and call Delay or let events run while data
// arrives, to check how the receive handler and the pauses nest.
class TestForm1 : public QObject {
    Q_OBJECT
private slots:
    // German writes decimals with a comma, so a console that formatted numbers by the default
    // locale would fail the check for "712.5".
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
};

void TestForm1::scanFindsDevice_data()
{
    QTest::addColumn<int>("configured");
    QTest::addColumn<QList<int>>("devicePorts");
    QTest::addColumn<QList<int>>("otherPorts"); // with their behaviour below
    QTest::addColumn<int>("otherBehaviour");
    QTest::addColumn<QList<int>>("tried");

    // COM4 has a device too, but the scan must end at the first one found.
    QTest::newRow("device on the configured port")
        << 3 << QList<int>{3, 4} << QList<int>{} << int(Behaviour::Absent) << QList<int>{3};
    QTest::newRow("COM5 absent, device on COM6")
        << 5 << QList<int>{6} << QList<int>{} << int(Behaviour::Absent) << QList<int>{5, 6};
    // A configured port of 0 makes the fixture write no VESK.INI. COM1 holds a device and must
    // still not be tried.
    QTest::newRow("no settings file starts at COM2")
        << 0 << QList<int>{1, 2} << QList<int>{} << int(Behaviour::Absent) << QList<int>{2};
    QTest::newRow("settings refused")
        << 2 << QList<int>{4} << QList<int>{2, 3} << int(Behaviour::Refuses) << range(2, 4);
    QTest::newRow("busy port skipped")
        << 2 << QList<int>{3} << QList<int>{2} << int(Behaviour::Busy) << QList<int>{2, 3};
    QTest::newRow("permission denied skipped")
        << 2 << QList<int>{3} << QList<int>{2} << int(Behaviour::Denied) << QList<int>{2, 3};
    // Such a port opens but sends nothing, so the scan leaves it only after a wait, which the
    // fixture shortens with setSilentPortWait.
    QTest::newRow("silent ports given up")
        << 2 << QList<int>{5} << QList<int>{2, 3, 4} << int(Behaviour::Silent) << range(2, 5);
    // 64 is the last number the scan reaches, so this row checks that the upper end is included.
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
    // The fake's list holds failed attempts as well, so it shows the whole path of the scan: for
    // COM5 absent and a device on COM6 it is 5, 6.
    QCOMPARE(c.port->opened, tried);
    QCOMPARE(c.shared.comPort, tried.last());
    QVERIFY(c.port->isOpen());
    QCOMPARE(c.form3Shown, 0);
    QVERIFY(c.services.exits.isEmpty());
    QVERIFY(c.form->Label2->text().endsWith(QStringLiteral("Port : COM%1").arg(tried.last())));
    // Each silent port has to be closed before the next is tried, and the device's port stays
    // open. Silent COM2 to COM4 thus give three closes.
    if (Behaviour(otherBehaviour) == Behaviour::Silent)
        QCOMPARE(c.port->closes, otherPorts.size());
}

void TestForm1::startUpResetsDisplayAndShowsDevice()
{
    Console c(2);
    c.port->setPort(2, Behaviour::Device);
    // Leftovers from an earlier session, so that the empty boxes and dark lamps checked below must
    // come from startUp and not from a new window.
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
    // Keeps the time of the first port event, which is the arrival of the identification line;
    // later events leave it unchanged.
    QObject::connect(c.port, &SerialPort::portEvent, [&] {
        if (identifiedAt < 0)
            identifiedAt = c.port->now();
    });
    QVERIFY(c.form->startUp());

    const QList<QByteArray> expected{"L\r\n", "M\r\n", "N\r\n", "O\r\n", "T\r\n"};
    QCOMPARE(c.writtenLines(), expected);
    // The bounds add up the pauses. "L" can't go out before the handler's 50 ms wait and a pause
    // of 1000 ms have passed since the identification.
    const auto &w = c.port->written;
    // The device answers nothing: every pause runs its full length.
    QVERIFY2(w[0].ms - identifiedAt >= 1000 + 50, qPrintable(QString::number(w[0].ms)));
    for (int i = 1; i < 4; ++i)
        QVERIFY2(w[i].ms - w[i - 1].ms >= 100, qPrintable(QString::number(w[i].ms - w[i - 1].ms)));
    // Between "O" and "T" lie the 100 ms after the request and two pauses of 300 ms, 700 ms
    // together. The upper bound leaves 3 seconds for a slow machine.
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
    // The reply is put in while its request is being written, so it comes at the start of the
    // pause that follows. "T" has no entry and gets no reply.
    c.port->onWrite = [&](const QByteArray &line) {
        if (replies.contains(line))
            c.port->arrive(replies.value(line));
    };
    QVERIFY(c.form->startUp());

    // Always ".": the box is read back by Save and Send, whose reading knows no other separator.
    QCOMPARE(c.form->Text3->text(), QStringLiteral("712.5"));
    // The reply 13.5 is shown as a whole number, while 712.5 above keeps its fraction.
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
    // The first scan starts at the configured port and makes 60 attempts, COM5 to COM64. After
    // Retry the setting no longer counts: the second starts at COM2 and makes 63.
    QCOMPARE(c.port->opened, range(5, 64) + range(2, 64));
    QCOMPARE(c.services.exits, QList<int>{0});
    QVERIFY(!c.form->isVisible());
    QVERIFY(c.port->written.isEmpty());
}

void TestForm1::closeBoxKeepsTheLastAnswer()
{
    {
        // With no answer given before, closing the window counts as Exit.
        Console c(60);
        c.answers = {Answer::CloseBox};
        QVERIFY(!c.form->startUp());
        QCOMPARE(c.form3Shown, 1);
        QCOMPARE(c.services.exits, QList<int>{0});
    }
    {
        // After a Retry the close box repeats it: the scan runs once more from COM2 and the window
        // shows a third time, where Exit ends it. The attempts are 5, then 63 and 63.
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
    // This is the largest value of a signed 16-bit number such as comPort, so going on to the next
    // port would overflow.
    QTest::newRow("COM32767 cannot be increased") << 32767;
}

void TestForm1::portOutOfRangeEndsInConnectionError()
{
    QFETCH(int, configured);
    Console c(configured);
    c.port->setPort(2, Behaviour::Device);
    // One answer is enough because the retry finds the device on COM2. A second showing would get
    // the fixture's default, Exit, and startUp would then return false.
    c.answers = {Answer::Retry};
    QVERIFY(c.form->startUp());
    QCOMPARE(c.form3Shown, 1);
    // A number above 64 is still tried once, and then the scan ends instead of counting on.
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
    // The text is copied while the window is visible. Polling each millisecond, against the 10 ms
    // of the fixture's answering timer, leaves time to read it before Exit is clicked.
    QObject::connect(&peek, &QTimer::timeout, [&] {
        if (c.form->connectionErrorWindow() && c.form->connectionErrorWindow()->isVisible())
            shownLines = c.form->connectionErrorWindow()->Label3->text();
    });
    peek.start(1);
    c.answers = {Answer::Exit};
    QVERIFY(!c.form->startUp());
    const QStringList lines = shownLines.split('\n');
    // Two lines for 63 ports tried: absent ports aren't named, just those that exist but couldn't
    // be used.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith("COM3 (/dev/fake3)"));
    QVERIFY(lines[0].contains("in use"));
    QVERIFY(lines[1].startsWith("COM5 (/dev/fake5)"));
    QVERIFY(lines[1].contains("permission"));
    Form3 *f3 = c.form->connectionErrorWindow();
    QCOMPARE(f3->Label2->text().left(25), QStringLiteral("Here is not any COM port "));
    // The division gives 193 pixels; the window has to grow beyond that to make room for the added
    // lines.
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
    // Closing writes out the buffered text, which must be on disk before startUp reads it.
    ini.close();
    // Set after the window was built and still effective, so the settings are read in startUp and
    // not in the constructor. If the program folder were read, which has no VESK.INI, the scan
    // would start at COM2.
    c.services.settingsFolder = userData.path();
    c.port->setPort(7, Behaviour::Device);
    QVERIFY(c.form->startUp());
    QCOMPARE(c.port->opened, QList<int>{7});
    QCOMPARE(c.shared.uploadBaud, 38400);
}

void TestForm1::arrivalCutsAPauseShort()
{
    Console c;
    // The data comes at 100 ms and the handler then waits 50 ms of its own on the same timer,
    // which ends the outer pause. Delay therefore returns after 150 ms at the earliest, and well
    // before 1000.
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
    // About 30 ticks fit into 300 ms; asking for 3 keeps the test steady on a loaded machine.
    QVERIFY(ticksDuringWait >= 3); // other events ran during the pause
}

void TestForm1::dataArrivingDuringTheHandlersWaitIsReadOnce()
{
    Console c;
    // The second record is cut after "#W". Its rest comes at 20 ms, within the handler's 50 ms
    // wait, so one read can still take it whole.
    c.port->arrive("#WA\r\n#W");
    QTimer::singleShot(20, c.port, [&] { c.port->arrive("B\r\n#WC\r\n"); });
    // This arrival falls into the wait begun by the one at 20 ms, which puts three handler calls
    // inside each other.
    QTimer::singleShot(30, c.port, [&] { c.port->arrive("#WD\r\n"); });
    c.form->Delay(500);
    // Gives the remaining handler calls time to finish, so that a second read of the same data
    // would show up as extra letters.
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
    // Data comes far more often than the handler's 50 ms wait ends. If each arrival started
    // another nested wait without limit, the calls would pile up until the stack ran out.
    flood.start(1);
    QTest::qWait(1500);
    flood.stop();
    // What is still waiting must be read without any further arrival to set it off.
    QTRY_COMPARE_WITH_TIMEOUT(c.port->bytesWaiting(), 0, 5000);
    QTest::qWait(200);
    // A record cut by the 256-character read is lost, as the handler keeps nothing between
    // reads; every other one arrives.
    QVERIFY(c.shared.echoText.size() > sent * 9 / 10);
    // Lost records may shorten the text, but a cut one must not leave stray characters such as "#"
    // or "W" in it.
    QCOMPARE(c.shared.echoText, QString(c.shared.echoText.size(), 'A'));
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
