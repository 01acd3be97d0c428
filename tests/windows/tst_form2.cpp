// SPDX-License-Identifier: GPL-3.0-or-later
#include "clicks.h"
#include "recordinglink.h"

#include "windows/fonts.h"
#include "windows/form2.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace vesk;
using vesk::test::clickIndicator;
using vesk::test::RecordingLink;

using Lines = QList<QByteArray>;

namespace {

// Runs the configuration window on a shared state, a link that records what is written, and a
// parent window, without a real port. A test fills the shared values, calls open(), acts through
// clicks or keys, then compares the recorded lines, the controls and the shared state. The order
// matters: showing the window copies the shared values into its controls, so they must be set
// before open(). Options change the shared mode at once, while the reverse box reaches the device
// only through Save, which writes an H, a G and a Q line with pauses between them.
struct Config {
    SharedState shared;
    RecordingLink link;
    // Declared after shared and link: members are destroyed in reverse order, so this window
    // deletes the form while the state and the link given to it still exist.
    QWidget mainWindow;
    Form2 *form = nullptr; // owned by the main window, as in the program

    Config()
    {
        shared.deviceModel = QStringLiteral("DA10");
        shared.serialText = QStringLiteral("01234");
        shared.firmwareVersion = QStringLiteral("1.2");
        shared.appVersion = QStringLiteral("1.0.0");
        shared.comPort = 3;
        shared.outputMode = 1;
        form = new Form2(shared, link, &mainWindow);
        mainWindow.show();
    }

    // Shows the window as the Config button does and waits until it is the active window.
    bool open()
    {
        form->show();
        form->activateWindow();
        // False when the window does not become active within the default time. Callers wrap it in
        // QVERIFY, since focus and the shown values depend on the activation.
        return QTest::qWaitForWindowActive(form);
    }

    // The index counts from 0 while output modes count from 1: mode 3 shows as index 2. The result
    // is -1 when no button is checked, as for a mode outside 1 to 5.
    int checkedOption() const
    {
        for (int i = 0; i < int(form->Option1.size()); ++i)
            if (form->Option1[i]->isChecked())
                return i;
        return -1;
    }
};

QWidget *controlNamed(Form2 &f, const QString &name)
{
    // The last character is the index, so "Option1 3" gives button 3; this works for one digit
    // only. An unknown name ends in a null pointer from the lookup below.
    if (name.startsWith(QLatin1String("Option1 ")))
        return f.Option1.at(name.back().digitValue());
    const QHash<QString, QWidget *> controls{
        {QStringLiteral("Check1"), f.Check1},     {QStringLiteral("Label1"), f.Label1},
        {QStringLiteral("Label2"), f.Label2},     {QStringLiteral("Command1"), f.Command1},
        {QStringLiteral("Command2"), f.Command2}, {QStringLiteral("Command3"), f.Command3}};
    return controls.value(name);
}

Lines crlfLines(std::initializer_list<const char *> texts)
{
    Lines lines;
    // The link records whole lines with their ending, so expectations are written without it and
    // get it here.
    for (const char *text : texts)
        lines.append(QByteArray(text) + "\r\n");
    return lines;
}

} // namespace

class TestForm2 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // German writes a decimal comma, so the expected texts with dots, such as "FW : 1.2", also
        // hold under a default locale that would format numbers differently.
        QLocale::setDefault(QLocale(QLocale::German));
        useWindowFonts();
    }

    void layout_data();
    void layout();
    void windowIsFixedAndModal();
    void focusStartsOnExitAndFollowsTabOrder();

    void activationShowsSharedValues_data();
    void activationShowsSharedValues();
    void optionClickSetsModeAtOnce();
    void exitSendsNothingAndUndoesUnsavedTick();

    void keysOnTheWindow_data();
    void keysOnTheWindow();
    void save_data();
    void save();
    void secondSaveRunsInsideFirstPause();
    void failedWriteKeepsWindowOpen_data();
    void failedWriteKeepsWindowOpen();

    void returnFromFirmwareWindowRefreshes();
    void otherActivationsKeepUnsavedTick_data();
    void otherActivationsKeepUnsavedTick();
    void execReturnsWhenSaved();
};

void TestForm2::layout_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");

    // Twips divided by 15.
    QTest::newRow("Check1") << "Check1" << QRect(8, 8, 433, 17)
                            << "Speed controller reverse direction";
    QTest::newRow("Label2") << "Label2" << QRect(24, 48, 433, 25) << "Output mode :";
    const char *modes[] = {"Internal beeper", "Internal beeper + relay output", "Relay output",
                           "Relay output + amplifier output", "Amplifier output"};
    // The options stand 24 pixels apart: the first at y 72, the last at 72 + 24 * 4 = 168.
    for (int i = 0; i < 5; ++i)
        QTest::addRow("Option1 %d", i)
            << QStringLiteral("Option1 %1").arg(i) << QRect(8, 72 + 24 * i, 201, 17) << modes[i];
    // Empty because the layout test never shows the window, and the device line is filled in only
    // on showing. Its right edge, 8 + 473 = 481, is also that of Exit, 392 + 89.
    QTest::newRow("Label1") << "Label1" << QRect(8, 208, 473, 17) << QString();
    QTest::newRow("Command3") << "Command3" << QRect(8, 240, 89, 25) << "FW   Upgrade";
    QTest::newRow("Command2") << "Command2" << QRect(296, 240, 89, 25) << "Save";
    QTest::newRow("Command1") << "Command1" << QRect(392, 240, 89, 25) << "Exit";
}

void TestForm2::layout()
{
    QFETCH(QString, control);
    QFETCH(QRect, place);
    QFETCH(QString, text);

    Config config;
    QWidget *widget = controlNamed(*config.form, control);
    QVERIFY(widget);

    QCOMPARE(widget->geometry(), place);
    // Read as a property because the check box, the options, the labels and the buttons share no
    // base class with a text() of their own.
    QCOMPARE(widget->property("text").toString(), text);
}

void TestForm2::windowIsFixedAndModal()
{
    Config config;
    Form2 &f = *config.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("VESK - Configuration"));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(f.minimumSize(), QSize(493, 274));
    QCOMPARE(f.maximumSize(), QSize(493, 274));
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(f.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(f.isModal());
    QCOMPARE(f.parentWidget(), &config.mainWindow);

    const QColor background = f.Label1->palette().color(QPalette::Window);
    const QColor foreground = f.Label1->palette().color(QPalette::WindowText);
    QCOMPARE(background, QColor(224, 224, 224));
    QCOMPARE(foreground, QColor(0, 0, 128));
    // Without this flag a label leaves its background unpainted and the palette colour compared
    // above would not show.
    QVERIFY(f.Label1->autoFillBackground());
    QVERIFY(f.Label1->font().bold());
    QCOMPARE(f.Label1->font().pointSizeF(), 8.25);
}

void TestForm2::focusStartsOnExitAndFollowsTabOrder()
{
    Config config;
    QVERIFY(config.open());
    Form2 &f = *config.form;
    QCOMPARE(QApplication::focusWidget(), f.Command1);

    const QList<QWidget *> order{f.Command1,   f.Check1,     f.Option1[0], f.Option1[1],
                                 f.Option1[2], f.Option1[3], f.Option1[4], f.Command2,
                                 f.Command3,   f.Command1};
    QList<QWidget *> chain{f.Command1};
    // The focus chain is a ring that also holds widgets Tab skips, such as labels, hence the
    // filter. The walk stops at ten entries: nine controls and then Exit again, which proves that
    // the ring closes without a further stop.
    for (QWidget *w = f.Command1->nextInFocusChain(); chain.size() < order.size();
         w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            chain.append(w);
    QCOMPARE(chain, order);
}

// The option column is the mode minus 1, or -1 where no button belongs to the mode. Only reverse 1
// ticks the box.
void TestForm2::activationShowsSharedValues_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("reverse");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("option");
    QTest::addColumn<bool>("ticked");

    QTest::newRow("full line, mode 3, reverse")
        << "01234"
        << "1.2" << 3 << 3 << 1
        << "     Device : DA10 (S/N 01234)    FW : 1.2    SW : 1.0.0    Port : COM3" << 2 << true;
    QTest::newRow("empty texts keep the fixed pieces")
        << ""
        << "" << 12 << 1 << 0 << "     Device : DA10 (S/N )    FW :     SW : 1.0.0    Port : COM12"
        << 0 << false;
    QTest::newRow("mode 5") << "9"
                            << "2.0" << 1 << 5 << 0
                            << "     Device : DA10 (S/N 9)    FW : 2.0    SW : 1.0.0    Port : COM1"
                            << 4 << false;
    QTest::newRow("mode 0 before any report: none selected")
        << "9"
        << "2.0" << 1 << 0 << 0
        << "     Device : DA10 (S/N 9)    FW : 2.0    SW : 1.0.0    Port : COM1" << -1 << false;
    QTest::newRow("reported 7: none selected")
        << "9"
        << "2.0" << 1 << 7 << 0
        << "     Device : DA10 (S/N 9)    FW : 2.0    SW : 1.0.0    Port : COM1" << -1 << false;
    QTest::newRow("reverse 2 is not ticked")
        << "9"
        << "2.0" << 1 << -1 << 2
        << "     Device : DA10 (S/N 9)    FW : 2.0    SW : 1.0.0    Port : COM1" << -1 << false;
}

void TestForm2::activationShowsSharedValues()
{
    QFETCH(QString, serial);
    QFETCH(QString, firmware);
    QFETCH(int, port);
    QFETCH(int, mode);
    QFETCH(int, reverse);
    QFETCH(QString, line);
    QFETCH(int, option);
    QFETCH(bool, ticked);

    Config config;
    // A first showing with other values, so that the second one must replace them.
    config.shared.outputMode = 2;
    // The opposite of what the row expects: reverse 1 starts from a cleared box, 0 and 2 start
    // from a ticked one. The mode 2 set before checks the second option, so rows expecting -1 also
    // show that a checked button is cleared again.
    config.shared.speedReverse = reverse == 1 ? 0 : 1;
    QVERIFY(config.open());
    // Hiding makes the next open() a new showing; a window that stays visible keeps its values
    // when activated again.
    config.form->hide();

    config.shared.serialText = serial;
    config.shared.firmwareVersion = firmware;
    config.shared.comPort = qint16(port);
    config.shared.outputMode = qint16(mode);
    config.shared.speedReverse = qint16(reverse);
    QVERIFY(config.open());

    QCOMPARE(config.form->Label1->text(), line);
    QCOMPARE(config.checkedOption(), option);
    QCOMPARE(config.form->Check1->isChecked(), ticked);
    QCOMPARE(config.shared.outputMode, mode); // showing changes nothing
}

void TestForm2::optionClickSetsModeAtOnce()
{
    Config config;
    QVERIFY(config.open());

    clickIndicator(config.form->Option1[3]);

    QCOMPARE(config.shared.outputMode, 4);
    QCOMPARE(config.checkedOption(), 3);
    // The choice is held in the shared state only; the device hears of it when Save is pressed.
    QVERIFY(config.link.lines().isEmpty());
}

// The two controls differ on Exit. The option click has already put mode 5 into the shared state,
// so index 4 is shown again, but the tick lived only in the box and gives way to the unchanged
// speedReverse.
void TestForm2::exitSendsNothingAndUndoesUnsavedTick()
{
    Config config;
    QVERIFY(config.open());
    clickIndicator(config.form->Option1[4]);
    clickIndicator(config.form->Check1);
    QVERIFY(config.form->Check1->isChecked());

    QTest::mouseClick(config.form->Command1, Qt::LeftButton);
    QVERIFY(!config.form->isVisible());
    QVERIFY(config.link.lines().isEmpty());

    QVERIFY(config.open());
    QCOMPARE(config.checkedOption(), 4);        // the chosen option stays
    QVERIFY(!config.form->Check1->isChecked()); // the box shows the device's direction again
}

void TestForm2::keysOnTheWindow_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<bool>("visible");

    // G1 is the mode set by Config, and H0 the box left unticked. The rows for the check box and
    // the option show that Enter there presses neither Save nor Exit.
    QTest::newRow("Enter on Save")
        << "Command2" << int(Qt::Key_Return) << crlfLines({"H0", "G1", "Q"}) << false;
    QTest::newRow("Enter on Exit") << "Command1" << int(Qt::Key_Return) << Lines{} << false;
    QTest::newRow("Enter on the check box") << "Check1" << int(Qt::Key_Return) << Lines{} << true;
    QTest::newRow("Enter on an option") << "Option1 2" << int(Qt::Key_Return) << Lines{} << true;
    QTest::newRow("Escape") << "Check1" << int(Qt::Key_Escape) << Lines{} << false;
}

void TestForm2::keysOnTheWindow()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(Lines, lines);
    QFETCH(bool, visible);

    Config config;
    QVERIFY(config.open());
    QWidget *target = controlNamed(*config.form, focus);
    target->setFocus();
    // Focus may arrive only once events are processed, and a key sent earlier would test the wrong
    // control.
    QTRY_COMPARE(QApplication::focusWidget(), target);

    // Save runs to its end inside this call, pauses included, so the lines can be compared
    // directly afterwards.
    QTest::keyClick(target, Qt::Key(key));

    QCOMPARE(config.link.lines(), lines);
    QCOMPARE(config.form->isVisible(), visible);
}

void TestForm2::save_data()
{
    QTest::addColumn<int>("reverse");
    // Whether the box is clicked, not its final state: with reverse 1 the box starts ticked, so a
    // click clears it and H0 is sent.
    QTest::addColumn<bool>("tick");
    QTest::addColumn<int>("option"); // clicked, or -1 for none
    QTest::addColumn<int>("mode");   // held before the showing
    QTest::addColumn<Lines>("lines");

    QTest::newRow("ticked, relay output") << 0 << true << 2 << 1 << crlfLines({"H1", "G3", "Q"});
    QTest::newRow("cleared, as shown") << 0 << false << -1 << 5 << crlfLines({"H0", "G5", "Q"});
    QTest::newRow("reverse shown, untouched")
        << 1 << false << -1 << 2 << crlfLines({"H1", "G2", "Q"});
    QTest::newRow("reverse shown, cleared") << 1 << true << 0 << 2 << crlfLines({"H0", "G1", "Q"});
    // With no option clicked, the held mode goes out unchanged even though no button stands for
    // it.
    QTest::newRow("mode 0 sent as held") << 0 << false << -1 << 0 << crlfLines({"H0", "G0", "Q"});
    QTest::newRow("mode 7 sent as held") << 0 << false << -1 << 7 << crlfLines({"H0", "G7", "Q"});
}

void TestForm2::save()
{
    QFETCH(int, reverse);
    QFETCH(bool, tick);
    QFETCH(int, option);
    QFETCH(int, mode);
    QFETCH(Lines, lines);

    Config config;
    config.shared.speedReverse = qint16(reverse);
    config.shared.outputMode = qint16(mode);
    QVERIFY(config.open());
    if (tick)
        clickIndicator(config.form->Check1);
    if (option >= 0)
        clickIndicator(config.form->Option1[option]);

    QTest::mouseClick(config.form->Command2, Qt::LeftButton);

    QCOMPARE(config.link.lines(), lines);
    const auto &written = config.link.written();
    // At least 100 ms must lie between H and G and again between G and Q. The comparison above has
    // already ended the test if the three lines are not there.
    QVERIFY(written[1].atMs - written[0].atMs >= 100);
    QVERIFY(written[2].atMs - written[1].atMs >= 100);
    QVERIFY(!config.form->isVisible());
    QCOMPARE(config.shared.speedReverse, reverse); // only the device's report changes it
}

void TestForm2::secondSaveRunsInsideFirstPause()
{
    Config config;
    config.shared.outputMode = 3;
    QVERIFY(config.open());
    // 30 ms falls inside the pause of at least 100 ms after the first H line, while the first save
    // still waits.
    QTimer::singleShot(30, config.form, [&] { config.form->Command2->click(); });

    config.form->Command2->click();

    // The first save writes H0 and waits; the second runs completely within that wait, giving H0,
    // G3, Q; only then does the first go on with its own G3 and Q.
    QCOMPARE(config.link.lines(), crlfLines({"H0", "H0", "G3", "Q", "G3", "Q"}));
    QVERIFY(!config.form->isVisible());
}

void TestForm2::failedWriteKeepsWindowOpen_data()
{
    // The number of writes accepted before the link refuses: 1 lets H0 through and refuses the G
    // line.
    QTest::addColumn<int>("failFrom");
    QTest::addColumn<Lines>("lines");

    QTest::newRow("H refused") << 0 << Lines{};
    QTest::newRow("G refused") << 1 << crlfLines({"H0"});
    QTest::newRow("Q refused") << 2 << crlfLines({"H0", "G1"});
}

void TestForm2::failedWriteKeepsWindowOpen()
{
    QFETCH(int, failFrom);
    QFETCH(Lines, lines);

    Config config;
    QVERIFY(config.open());
    config.link.failFrom(failFrom);

    QTest::mouseClick(config.form->Command2, Qt::LeftButton);

    QCOMPARE(config.link.lines(), lines);
    // One refusal means that the save gave up at the failed write and did not try the lines after
    // it.
    QCOMPARE(config.link.refused(), 1);
    QVERIFY(config.form->isVisible());

    // Still usable: Exit hides it.
    QTest::mouseClick(config.form->Command1, Qt::LeftButton);
    QVERIFY(!config.form->isVisible());
}

void TestForm2::returnFromFirmwareWindowRefreshes()
{
    Config config;
    QVERIFY(config.open());
    clickIndicator(config.form->Check1); // not saved
    int opened = 0;
    // Stands in for the firmware window and returns at once. It runs within the click below, so
    // the captured locals are still alive.
    config.form->setFirmwareWindowOpener([&] {
        ++opened;
        config.shared.firmwareVersion = QStringLiteral("1.3"); // the device was rewritten
    });

    QTest::mouseClick(config.form->Command3, Qt::LeftButton);

    QCOMPARE(opened, 1);
    QVERIFY(config.form->Label1->text().contains(QStringLiteral("    FW : 1.3    ")));
    // The return refreshes like a new showing, although the window was never hidden, so the
    // unsaved tick is gone.
    QVERIFY(!config.form->Check1->isChecked());
    QVERIFY(config.form->isVisible());
    QVERIFY(config.link.lines().isEmpty());
}

void TestForm2::otherActivationsKeepUnsavedTick_data()
{
    QTest::addColumn<bool>("messageBox"); // else another program

    QTest::newRow("another program and back") << false;
    QTest::newRow("a message box closed") << true;
}

void TestForm2::otherActivationsKeepUnsavedTick()
{
    QFETCH(bool, messageBox);
    Config config;
    config.shared.serialText = QStringLiteral("1");
    QVERIFY(config.open());
    clickIndicator(config.form->Check1); // not saved
    QVERIFY(config.form->Check1->isChecked());
    // A marker: had the window refreshed on its activation, the label would read (S/N 2) instead
    // of (S/N 1).
    config.shared.serialText = QStringLiteral("2"); // a new identification meanwhile

    if (messageBox) {
        QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("Told."),
                        QMessageBox::Ok, config.form);
        // exec() blocks until the box closes, so the closing has to be scheduled beforehand.
        QTimer::singleShot(50, &box, [&box] { box.accept(); });
        box.exec();
    } else {
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    QVERIFY(config.open());
    // Leaves time for a refresh that is triggered late, which would otherwise go unnoticed by the
    // checks below.
    QTest::qWait(20);

    QVERIFY(config.form->Check1->isChecked());
    QVERIFY(config.form->Label1->text().contains(QStringLiteral("(S/N 1)")));
}

void TestForm2::execReturnsWhenSaved()
{
    Config config;
    config.shared.outputMode = 2;
    bool wasModal = false;
    // Queued before exec(), which blocks, so it fires once the dialog's own event loop runs. The
    // modal state is only noted here and checked after the return, because a failing QVERIFY in
    // the lambda would leave just the lambda.
    QTimer::singleShot(0, config.form, [&] {
        wasModal = QApplication::activeModalWidget() == config.form;
        QTest::mouseClick(config.form->Command2, Qt::LeftButton);
    });

    config.form->exec();

    QVERIFY(wasModal);
    QCOMPARE(config.link.lines(), crlfLines({"H0", "G2", "Q"}));
    QVERIFY(!config.form->isVisible());
}

QTEST_MAIN(TestForm2)
#include "tst_form2.moc"
