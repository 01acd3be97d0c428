// SPDX-License-Identifier: GPL-3.0-or-later
// The console window at work: its display, echo box, focus, operations and their messages.
#include "form1console.h"

using namespace vesk;
using namespace vesk::test;

// Drives the main window through a Console, which puts a fake port and recording services behind a
// real Form1. Input comes as bytes from port->arrive, as clicks, or as direct calls of timer1Tick;
// results are read from the widgets, the shared state, the lines written and the messages
// recorded. Each case builds its own Console, so no window or port state passes from one to the
// next. Cases that count ticks or watch the focus stop Timer1 first, so that only their own calls
// and events have an effect. The two table-driven cases use prepareFor and then run, in that
// order, to start an operation as the user would.
class TestForm1Window : public QObject {
    Q_OBJECT
private slots:
    // German writes a decimal comma, so a number formatted by the default locale would differ from
    // expected texts such as "FW : 1.2".
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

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

void TestForm1Window::identificationLineFillsDeviceLine()
{
    Console c;
    // The port is never opened here: the COM7 in the device line comes from this shared value
    // alone.
    c.shared.comPort = 7;
    // Both lines arrive in one piece, so the second is already there while the first is being
    // handled.
    c.port->arrive("DA10 v1.2 S/N : 50731 \r\n#O99\r\n");
    QTRY_COMPARE(c.form->mainValues().deviceFound, qint16(1));
    QCOMPARE(c.shared.deviceModel, QStringLiteral("DA10"));
    QCOMPARE(c.form->Label2->text(),
             QStringLiteral("Device : DA10 (S/N 50731)          FW : 1.2           Port : COM7"));
    QCOMPARE(c.form->Text4->text(), QString()); // records after the line have no effect
}

void TestForm1Window::ctrlZIsAnOrdinaryCharacter()
{
    Console c;
    c.port->arrive("#W\x1a\r\n#WB\r\n");
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, \x1aB would be one character instead of two.
    QTRY_COMPARE(c.shared.echoText, QStringLiteral("\x1a"
                                                   "B"));
    // 0x1A marks the end of a text file under DOS; here it must neither cut the echo short nor end
    // the program.
    QVERIFY(c.services.exits.isEmpty());
}

void TestForm1Window::echoClearedOnTheHundredAndFirstIdleTick()
{
    Console c;
    c.form->stopTimer1();
    c.port->arrive("#WA\r\n");
    QTRY_COMPARE(c.shared.echoText, QStringLiteral("A"));
    // These 40 ticks show that the next echo resets the count. Without the reset, the 61st of the
    // hundred ticks below would be number 101 and would clear the box too early.
    for (int i = 0; i < 40; ++i)
        c.form->timer1Tick();
    c.port->arrive("#WB\r\n"); // an echo starts the count afresh
    QTRY_COMPARE(c.shared.echoText, QStringLiteral("AB"));
    QCOMPARE(c.form->mainValues().idleTicks, qint16(0));
    for (int i = 0; i < 100; ++i)
        c.form->timer1Tick();
    QCOMPARE(c.form->Text5->text(), QStringLiteral("AB"));
    // Tick 101 clears both the box and the shared text behind it; if the shared text stayed, the
    // next echo would be appended to the old one. The count starts again from 0.
    c.form->timer1Tick();
    QCOMPARE(c.form->Text5->text(), QString());
    QCOMPARE(c.shared.echoText, QString());
    QCOMPARE(c.form->mainValues().idleTicks, qint16(0));
}

// Focus holds the count where it is and does not reset it: 60 ticks before, 300 ignored during,
// then 40 more make 100 and the text still stands. The next tick is number 101 and clears it.
void TestForm1Window::focusInEchoBoxStopsTheCount()
{
    Console c;
    c.form->stopTimer1();
    c.form->show();
    QApplication::setActiveWindow(c.form.get());
    // Focus events reach the boxes only in an active window, so this wait has to come before
    // setFocus.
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

// Covers both ways a write can fail: no open port, and an open port that refuses the line. Each
// returns false and adds one message; the successful write between them adds none.
void TestForm1Window::writeWithoutPortTellsTheUser()
{
    Console c;
    QVERIFY(!c.form->write("T\r\n"));
    QCOMPARE(c.services.messages.size(), 1);
    QVERIFY(c.services.messages[0].second.contains("not connected"));

    c.port->setPort(2, Behaviour::Silent);
    QVERIFY(c.port->open(2));
    QVERIFY(c.form->write("J1\r\n"));
    // The refused "T" is not in the list, so it never reached the port.
    QCOMPARE(c.writtenLines(), QList<QByteArray>{"J1\r\n"});
    c.port->failWrites = true;
    QVERIFY(!c.form->write("K1\r\n"));
    QCOMPARE(c.services.messages.size(), 2);
}

// At rest, the loss is told by the device line alone; the next command is refused once.
void TestForm1Window::vanishedDeviceClosesPortAndTellsOnce()
{
    Console c(2);
    c.port->setPort(2, Behaviour::Device);
    QVERIFY(c.form->startUp());
    // COM2 is made absent before the unplug, so that an attempt to open it again cannot succeed
    // and replace the waiting text.
    c.port->setPort(2, Behaviour::Absent);
    c.port->unplug();
    QTRY_COMPARE(c.form->Label2->text(),
                 QStringLiteral("disconnected, waiting for the unit on COM2"));
    QVERIFY(c.services.messages.isEmpty());
    QVERIFY(!c.form->write("J1\r\n"));
    QCOMPARE(c.services.messages.size(), 1);
    QVERIFY(c.services.messages[0].second.contains("not connected"));
    QVERIFY(c.services.messages[0].second.contains("COM2"));
}

void TestForm1Window::exitEndsTheProgram()
{
    Console c;
    c.form->Command2->click();
    // The fake services note the exit code instead of ending the process, so the case can go on
    // after the click.
    QCOMPARE(c.services.exits, QList<int>{0});
}

void TestForm1Window::configOpensOneConfigurationWindowModally()
{
    Console c;
    c.form->stopTimer1();
    int firmwareWindowOpened = 0;
    // A counter takes the place of the firmware window, so none has to be built for this case.
    c.form->setFirmwareWindowOpener([&] { ++firmwareWindowOpened; });
    QList<Form2 *> shown;
    for (int round = 0; round < 2; ++round) {
        // The click on Command3 below does not return while the modal window is up. The checks are
        // therefore queued beforehand and run inside its event loop, and hiding the window lets
        // the click return.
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

void TestForm1Window::closingTheWindowClosesThePort()
{
    Console c;
    c.port->setPort(2, Behaviour::Silent);
    QVERIFY(c.port->open(2));
    c.form->show();
    QVERIFY(c.form->close());
    QVERIFY(!c.port->isOpen());
    QCOMPARE(c.port->closes, 1);
    // Closing the window releases the port by itself, without going through the exit service as
    // the Exit button does.
    QVERIFY(c.services.exits.isEmpty());
}

// Follows the order timer stopped, port closed, port reopened, timer started. The port number has
// to outlive closePort, since reopenPort is given none and must open COM4 again.
void TestForm1Window::firmwareHostClosesAndReopensSamePort()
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

    // A failed reopening returns false and fills in the reason, naming both the port and the
    // cause.
    c.form->closePort();
    c.port->setPort(4, Behaviour::Busy);
    QVERIFY(!c.form->reopenPort(&why));
    QVERIFY(why.contains("COM4"));
    QVERIFY(why.contains("in use"));
}

void TestForm1Window::layoutAndLamps()
{
    Console c;
    Form1 &f = *c.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("VESK - PC Console"));
    QCOMPARE(f.size(), QSize(618, 299));
    QCOMPARE(f.Text5->geometry(), QRect(40, 32, 537, 28));
    // Button and lamp go together: the 65-pixel lamp at 240,208 leaves an 8-pixel rim on every
    // side of the 49-pixel button at 248,216. Moving one means moving the other.
    QCOMPARE(f.Command1[3]->geometry(), QRect(248, 216, 49, 49));
    QCOMPARE(f.Shape2[3]->geometry(), QRect(240, 208, 65, 65));
    QCOMPARE(f.Shape2[7]->geometry(), QRect(528, 96, 65, 65));
    QCOMPARE(f.Command2->text(), QStringLiteral("Exit"));
    QCOMPARE(f.Label6->text(), QStringLiteral("Z I D O D E  Labs."));
    QCOMPARE(f.Text5->palette().color(QPalette::Text), QColor(0, 255, 0));
    // Focus by click only keeps the echo box out of the Tab order, which is why it is missing from
    // the list below.
    QCOMPARE(f.Text5->focusPolicy(), Qt::ClickFocus);
    QCOMPARE(f.windowIcon().availableSizes().value(0), QSize(64, 64));

    // Tab order from the message box round the window.
    const QList<QWidget *> order{f.Text1,       f.Command1[0], f.Command1[1], f.Command1[2],
                                 f.Command1[3], f.Command2,    f.Command3,    f.Text2,
                                 f.Command4,    f.Text3,       f.Text4,       f.Command5};
    // The focus chain also holds widgets that Tab passes over, so no other widget, not even a
    // label, may stand between two neighbours here.
    for (int i = 1; i < order.size(); ++i)
        QCOMPARE(order[i - 1]->nextInFocusChain(), order[i]);
}

void TestForm1Window::activationFocusesMessageBox()
{
    Console c;
    c.form->stopTimer1();
    c.form->show();
    QApplication::setActiveWindow(c.form.get());
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    QTRY_COMPARE(QApplication::focusWidget(), c.form->Text1);
}

void TestForm1Window::pauseSchedule_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("schedule");

    // Start-up: the receive handler's wait for the identification line, the pause before the
    // parameter read and its own, the four requests, two pauses, "T".
    QTest::newRow("start-up") << int(Operation::StartUp)
                              << QStringList{"50 ms",  "1000 ms", "1000 ms", "L",      "100 ms",
                                             "M",      "100 ms",  "N",       "100 ms", "O",
                                             "100 ms", "300 ms",  "300 ms",  "T",      "500 ms"};
    // Button index 1 stands for slot 2, as slots count from 1.
    QTest::newRow("slot selection")
        << int(Operation::SlotFetch) << QStringList{"J2", "300 ms", "K2", "100 ms"};
    // The slot is already the current one when its button is clicked, so a single P line goes out,
    // with no fetch and no pause.
    QTest::newRow("reselection") << int(Operation::Reselection) << QStringList{"P2"};
    // The C line is put together from slot 3, the "10" of Text2 and the "HI" of Text1; the F line
    // takes the "900" of Text3. With no slot chosen, as in the next row, only the F line is left.
    QTest::newRow("save with a slot")
        << int(Operation::SaveWithSlot) << QStringList{"C3 10 HI", "500 ms", "F900", "200 ms"};
    QTest::newRow("save without a slot")
        << int(Operation::SaveWithoutSlot) << QStringList{"F900", "200 ms"};
    // Send writes the F line first, then R with the "20" of Text4 and the "HI" of Text1.
    QTest::newRow("send") << int(Operation::Send)
                          << QStringList{"F900", "200 ms", "R20 HI", "500 ms"};
    QTest::newRow("configuration save")
        << int(Operation::ConfigSave) << QStringList{"H0", "100 ms", "G1", "100 ms", "Q"};
}

// Lines and pauses go into one list, so a pause that moves to the other side of a write fails the
// case even if its length is right.
void TestForm1Window::pauseSchedule()
{
    QFETCH(int, operation);
    QFETCH(QStringList, schedule);

    Console c(2);
    prepareFor(c, Operation(operation));
    c.shared.outputMode = 1;
    // Recording starts after prepareFor, so nothing done to set the console up gets into the
    // schedule.
    Schedule recorded(c);

    run(c, Operation(operation));

    QCOMPARE(recorded.steps, schedule);
    QVERIFY(c.services.messages.isEmpty());
}

void TestForm1Window::oneMessagePerFailedOperation_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QByteArray>("vanishAfter"); // the device goes during the pause after it
    QTest::addColumn<QByteArray>("vanishAt");    // the write of this line finds it gone
    QTest::addColumn<bool>("closed");            // the port is closed before the operation
    QTest::addColumn<QString>("message");

    // Holds the opening letters of the two lines each operation writes, in sending order. They
    // must agree with pauseSchedule_data: a slot fetch, for example, writes J2 and then K2.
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
    // Start-up sends L, M, N and O; losing the unit after M, or at N, breaks it off halfway
    // through the requests.
    QTest::newRow("start-up: lost during the parameter read")
        << int(Operation::StartUp) << QByteArray("M") << QByteArray() << false
        << "was disconnected";
    QTest::newRow("start-up: a request fails")
        << int(Operation::StartUp) << QByteArray() << QByteArray("N") << false
        << "Sending to the QZ unit";
}

// However many lines an operation still had to send when the device failed, the user gets one
// message, and the port is closed afterwards.
void TestForm1Window::oneMessagePerFailedOperation()
{
    QFETCH(int, operation);
    QFETCH(QByteArray, vanishAfter);
    QFETCH(QByteArray, vanishAt);
    QFETCH(bool, closed);
    QFETCH(QString, message);

    Console c(2);
    prepareFor(c, Operation(operation));
    if (closed)
        c.form->closePort();
    c.port->vanishAtWriteOf = vanishAt;
    c.port->onWrite = [&](const QByteArray &line) {
        // The check for an empty value is needed because every line starts with an empty byte
        // array. The zero timer lets the write return first, so the loss comes in the event loop
        // of the pause that follows.
        if (!vanishAfter.isEmpty() && line.startsWith(vanishAfter))
            QTimer::singleShot(0, c.port, [&] { c.port->unplug(); });
    };

    run(c, Operation(operation));
    // Without this wait, a second message still queued would come after the count and go
    // unnoticed.
    QTest::qWait(50); // a queued loss notice has come by now

    QCOMPARE(c.services.messages.size(), 1);
    QVERIFY2(c.services.messages[0].second.contains(message),
             qPrintable(c.services.messages[0].second));
    QVERIFY(!c.port->isOpen());

    // The next operation fails on its own and says so once more.
    c.form->Command5->click();
    // Send would write two lines, F and R, yet the closed port is reported once for the whole
    // operation.
    QCOMPARE(c.services.messages.size(), 2);
    QVERIFY(c.services.messages[1].second.contains("not connected"));
}

void TestForm1Window::returnFromConfigurationFocusesMessageBox()
{
    Console c;
    c.form->stopTimer1();
    c.form->show();
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    QTRY_COMPARE(QApplication::focusWidget(), c.form->Text1);
    // Focus is moved off the message box first; otherwise the case would pass even if the return
    // changed nothing.
    c.form->Text3->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), c.form->Text3);

    QTimer::singleShot(50, c.form.get(), [&] { c.form->configurationWindow()->hide(); });
    c.form->Command3->click();

    // This asks the window for its own focus child, which it keeps even while inactive.
    // QApplication::focusWidget, used below, needs the window to be active again.
    QCOMPARE(c.form->focusWidget(), c.form->Text1);
    c.form->activateWindow(); // as the window system does when the configuration window hides
    QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    QTRY_COMPARE(QApplication::focusWidget(), c.form->Text1);
}

void TestForm1Window::otherActivationsKeepTheFocus_data()
{
    QTest::addColumn<bool>("messageBox"); // else another program

    QTest::newRow("another program and back") << false;
    QTest::newRow("a message box closed") << true;
}

// The counterpart of returnFromConfigurationFocusesMessageBox: coming back from anything but the
// configuration window must leave the user in the box being edited, here Text3.
void TestForm1Window::otherActivationsKeepTheFocus()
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
        // exec blocks until the box closes, so its acceptance is queued before the call.
        QTimer::singleShot(50, &box, [&box] { box.accept(); });
        box.exec();
        c.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(c.form.get()));
    } else {
        QVERIFY(activateAnotherWindowAndReturn(c.form.get()));
    }

    // Leaves time for a focus change that is still queued; an immediate comparison could pass
    // before it happened.
    QTest::qWait(20);
    QCOMPARE(QApplication::focusWidget(), c.form->Text3);
}

// The caret position is capped at 1000, but the text is not cut. With 1000 characters plus one the
// box holds 1001 and the caret stands before the last; with 10 plus one it stands at the end, 11.
void TestForm1Window::echoCaretStopsAfterTheThousandthCharacter()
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

// The cases create real widgets, so they need a full QApplication and not the guiless main.
QTEST_MAIN(TestForm1Window)
#include "tst_form1window.moc"
