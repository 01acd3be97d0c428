// SPDX-License-Identifier: GPL-3.0-or-later
#include "slotconsole.h"

#include <QLocale>
#include <QtTest>

using namespace vesk;
using namespace vesk::test;

namespace {

// Counts 26 + 10 + 25 = 61 characters, one more than a message may carry. The last one is the only
// '!', so a cut at 60 ends in 'x' and a cut one place too late would show on the wire.
const QString SixtyOne =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwx!");

} // namespace

// Each test builds its own Console, fills boxes or selects slots, runs one or two operations and
// compares the lines written, the box texts, the selected slot and the lit lamps. Rows hold slot
// numbers 1 to 4 as on the wire, with 0 for no slot; selectSlot(), the lamps and the text boxes
// count from 0, so slot 3 is selectSlot(2) and lamp 2. Boxes 0 to 3 are message, repeat interval,
// tone and speed.
class TestSlotOperations : public QObject {
    Q_OBJECT

private slots:
    // German writes a decimal comma. The rows with "2.5" and "50.5" pass only while numbers are
    // read and written with a point, whatever the default locale is.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void selectSlot_data();
    void selectSlot();
    void repeatShownAsReported_data();
    void repeatShownAsReported();
    void reselectionKeepsEditedBoxes();
    void silentDevicePausesFullyAndShowsStoredValues();
    void slotClickedDuringFetchKeepsTheBoxes();

    void save_data();
    void save();
    void saveLightsItsLampWhileItRuns();

    void send_data();
    void send();
    void sendReadsMessageAfterTonePause();
    void secondSendRunsInsideFirstPause();

    void failedWrite_data();
    void failedWrite();
};

// A newly chosen slot is fetched with J and K; choosing the slot already selected sends P alone.
// Only the current selection counts, not earlier ones: the clicks 3, 0, 0, 3 give J4 K4, J1 K1, P1
// and then J4 K4 again, although slot 4 was fetched before.
void TestSlotOperations::selectSlot_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<int>("selected");

    QTest::newRow("first selection") << QList<int>{1} << crlfLines({"J2", "K2"}) << "Memory 2 text"
                                     << "20" << 2;
    QTest::newRow("same slot again")
        << QList<int>{1, 1} << crlfLines({"J2", "K2", "P2"}) << "Memory 2 text"
        << "20" << 2;
    QTest::newRow("another slot") << QList<int>{0, 2} << crlfLines({"J1", "K1", "J3", "K3"})
                                  << "Memory 3 text"
                                  << "30" << 3;
    QTest::newRow("back to the first")
        << QList<int>{3, 0, 0, 3} << crlfLines({"J4", "K4", "J1", "K1", "P1", "J4", "K4"})
        << "Memory 4 text"
        << "40" << 4;
}

void TestSlotOperations::selectSlot()
{
    QFETCH(QList<int>, clicks);
    QFETCH(Lines, lines);
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    QFETCH(int, selected);

    Console console;
    console.answerSlotRequests();
    for (int index : clicks)
        console.ops->selectSlot(index);

    QCOMPARE(console.link.lines(), lines);
    QCOMPARE(console.text[0]->text(), text1); // slot text keeps its case
    QCOMPARE(console.text[1]->text(), text2);
    QCOMPARE(console.main.currentSlot, selected);
    // The whole list is compared, so a lamp left lit by the previous slot fails the test as well.
    QCOMPARE(console.litLamps(), QList<int>{selected - 1});
}

// Both values overflow a signed 16-bit integer; 40000 would turn into -25536 there.
void TestSlotOperations::repeatShownAsReported_data()
{
    QTest::addColumn<int>("reported");
    QTest::newRow("above 32767") << 40000;
    QTest::newRow("the unit's largest") << 65535;
}

void TestSlotOperations::repeatShownAsReported()
{
    QFETCH(int, reported);
    Console console;
    // Indexed by slot number, so this is the interval of the slot that selectSlot(2) fetches
    // below.
    console.repeats[3] = reported;
    console.answerSlotRequests();
    console.ops->selectSlot(2);
    QCOMPARE(console.text[1]->text(), QString::number(reported));
}

// Selecting the selected slot again must not refill the boxes, or text typed but not yet saved
// would be lost.
void TestSlotOperations::reselectionKeepsEditedBoxes()
{
    Console console;
    console.answerSlotRequests();
    console.ops->selectSlot(2);
    console.text[0]->setText(QStringLiteral("EDITED"));
    console.text[1]->setText(QStringLiteral("99"));

    console.ops->selectSlot(2);

    QCOMPARE(console.link.lines().last(), crlf("P3"));
    QCOMPARE(console.text[0]->text(), QStringLiteral("EDITED"));
    QCOMPARE(console.text[1]->text(), QStringLiteral("99"));
}

// No replies are arranged here. The operation then waits out its pauses, at least 300 ms after J
// and 400 ms in all, and shows what the shared state already held for the slot instead of clearing
// the boxes.
void TestSlotOperations::silentDevicePausesFullyAndShowsStoredValues()
{
    Console console;
    console.shared.slotText[1] = QStringLiteral("Stored before");
    console.shared.slotRepeat[1] = 7;
    const qint64 start = console.link.now();

    console.ops->selectSlot(0);

    const auto &written = console.link.written();
    QCOMPARE(console.link.lines(), crlfLines({"J1", "K1"}));
    QVERIFY(written[1].atMs - written[0].atMs >= 300);
    QVERIFY(console.link.now() - start >= 400);
    QCOMPARE(console.text[0]->text(), QStringLiteral("Stored before"));
    QCOMPARE(console.text[1]->text(), QStringLiteral("7"));
}

void TestSlotOperations::slotClickedDuringFetchKeepsTheBoxes()
{
    Console console;
    console.answerSlotRequests();
    // Fires 5 ms into the pause after J1, which works only because the pause keeps handling
    // events. That is how a user's click can start a second selection inside the first.
    QTimer::singleShot(5, &console.window, [&] { console.ops->selectSlot(1); });

    console.ops->selectSlot(0);

    // The second selection runs whole inside the first one's pause; the first one still asks
    // for its repeat interval, but the boxes stay with the slot that is selected.
    QCOMPARE(console.link.lines(), crlfLines({"J1", "J2", "K2", "K1"}));
    QCOMPARE(console.main.currentSlot, 2);
    QCOMPARE(console.litLamps(), QList<int>{1});
    QCOMPARE(console.text[0]->text(), QStringLiteral("Memory 2 text"));
    QCOMPARE(console.text[1]->text(), QStringLiteral("20"));

    // Save combines the selected slot number with the box texts. Had the first selection filled
    // the boxes on its return, this would store memory 1's text in slot 2.
    console.ops->save();
    // Four lines came from the two selections, so index 4 is the first one Save writes.
    QCOMPARE(console.link.lines().at(4), crlf("C2 20 Memory 2 text"));
}

// Save sends C with repeat and message if a slot is selected, then F with the tone. A value out of
// range is replaced, by 5 for the repeat and 800 for the tone, and the substitute also appears in
// the box; an accepted value leaves the box text as typed.
void TestSlotOperations::save_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QString>("repeatShown");
    QTest::addColumn<QString>("toneShown");

    // Without a slot the repeat box is not looked at either: the tone rows below leave it empty
    // and it stays empty, where a selected slot would turn it into 5.
    QTest::newRow("no slot: tone only") << 0 << "ABC"
                                        << "30"
                                        << "700" << crlfLines({"F700"}) << "30"
                                        << "700";
    QTest::newRow("slot 2") << 2 << "ABC"
                            << "30"
                            << "700" << crlfLines({"C2 30 ABC", "F700"}) << "30"
                            << "700";
    // The first blank after the 5 is the separator and the second belongs to the message, so
    // neither leading, double nor trailing blanks may be trimmed.
    QTest::newRow("blanks kept") << 1 << " HELLO  WORLD "
                                 << "5"
                                 << "800" << crlfLines({"C1 5  HELLO  WORLD ", "F800"}) << "5"
                                 << "800";
    // The lower limit is exclusive: 50 is replaced, while 50.5 in the next row is sent.
    QTest::newRow("tone 50") << 0 << ""
                             << ""
                             << "50" << crlfLines({"F800"}) << ""
                             << "800";
    QTest::newRow("tone 50.5") << 0 << ""
                               << ""
                               << "50.5" << crlfLines({"F50.5"}) << ""
                               << "50.5";
    QTest::newRow("tone 9999") << 0 << ""
                               << ""
                               << "9999" << crlfLines({"F9999"}) << ""
                               << "9999";
    // The upper limit is exclusive too: 9999 passes in the row above, 10000 does not.
    QTest::newRow("tone 10000") << 0 << ""
                                << ""
                                << "10000" << crlfLines({"F800"}) << ""
                                << "800";
    QTest::newRow("tone empty") << 0 << ""
                                << ""
                                << "" << crlfLines({"F800"}) << ""
                                << "800";
    QTest::newRow("tone letters") << 0 << ""
                                  << ""
                                  << "abc" << crlfLines({"F800"}) << ""
                                  << "800";
    // The number is sent in its shortest form, but the box is not rewritten, because the value was
    // accepted.
    QTest::newRow("tone 750.0") << 0 << ""
                                << ""
                                << "750.0" << crlfLines({"F750"}) << ""
                                << "750.0";
    // Blanks between digits are skipped and reading stops at the first letter, so this gives 600.
    // Text with no leading number, such as "abc" above, counts as out of range.
    QTest::newRow("tone digits then letters") << 0 << ""
                                              << ""
                                              << "6 00Hz" << crlfLines({"F600"}) << ""
                                              << "6 00Hz";
    QTest::newRow("repeat 0") << 1 << "X"
                              << "0"
                              << "700" << crlfLines({"C1 5 X", "F700"}) << "5"
                              << "700";
    QTest::newRow("repeat 65535") << 1 << "X"
                                  << "65535"
                                  << "700" << crlfLines({"C1 65535 X", "F700"}) << "65535"
                                  << "700";
    // One above the largest interval accepted in the previous row; it becomes 5 rather than
    // wrapping round to 0.
    QTest::newRow("repeat 65536") << 1 << "X"
                                  << "65536"
                                  << "700" << crlfLines({"C1 5 X", "F700"}) << "5"
                                  << "700";
    // A fraction is passed on as it is, neither rounded nor replaced.
    QTest::newRow("repeat 2.5") << 4 << "X"
                                << "2.5"
                                << "700" << crlfLines({"C4 2.5 X", "F700"}) << "2.5"
                                << "700";
    QTest::newRow("repeat empty, tone 0") << 3 << "X"
                                          << ""
                                          << "0" << crlfLines({"C3 5 X", "F800"}) << "5"
                                          << "800";
    // Covers an escape, a C1 control (U+0085) and a delete. The literal is split because B and C
    // are hex digits and would otherwise be read as part of the escape before them.
    QTest::newRow("control characters pasted: not on the wire")
        << 1
        << QString::fromUtf8("A\x1b"
                             "B\xc2\x85"
                             "C\x7f")
        << "5"
        << "700" << crlfLines({"C1 5 ABC", "F700"}) << "5"
        << "700";
    QTest::newRow("61 characters")
        << 2 << SixtyOne << "9"
        << "700" << Lines{"C2 9 " + SixtyOne.left(60).toLatin1() + "\r\n", crlf("F700")} << "9"
        << "700";
}

void TestSlotOperations::save()
{
    QFETCH(int, slot);
    QFETCH(QString, message);
    QFETCH(QString, repeat);
    QFETCH(QString, tone);
    QFETCH(Lines, lines);
    QFETCH(QString, repeatShown);
    QFETCH(QString, toneShown);

    Console console;
    // Set directly instead of through selectSlot(), so that the link records Save's lines alone.
    console.main.currentSlot = qint16(slot);
    console.text[0]->setText(message);
    console.text[1]->setText(repeat);
    console.text[2]->setText(tone);

    console.ops->save();

    QCOMPARE(console.link.lines(), lines);
    // Cutting to 60 characters and dropping control characters affect only the line sent.
    QCOMPARE(console.text[0]->text(), message); // the box keeps the whole text
    QCOMPARE(console.text[1]->text(), repeatShown);
    QCOMPARE(console.text[2]->text(), toneShown);
    QCOMPARE(console.main.currentSlot, slot);
}

void TestSlotOperations::saveLightsItsLampWhileItRuns()
{
    Console console;
    // A slot is needed for Save to write two lines; without one only F would go out and there
    // would be no pause between C and F to measure.
    console.main.currentSlot = 1;
    console.text[2]->setText(QStringLiteral("700"));
    QList<bool> litAtWrite;
    // Samples the lamp at the moment of each write, since it is out again by the time save()
    // returns.
    console.link.onWrite = [&](const QByteArray &) { litAtWrite.append(console.lamp[6]); };
    const qint64 start = console.link.now();

    console.ops->save();

    const auto &written = console.link.written();
    QCOMPARE(litAtWrite, (QList<bool>{true, true}));
    QVERIFY(written[1].atMs - written[0].atMs >= 500);
    QVERIFY(console.link.now() - written[1].atMs >= 200);
    QVERIFY(console.link.now() - start >= 700);
    QCOMPARE(console.litLamps(), QList<int>{});
}

// Send writes the tone first and then R with speed and message. The speed is accepted up to 2999;
// 0, 3000 and an empty box all become 5. The tone follows the same substitution as in Save, but
// here the boxes are left alone.
void TestSlotOperations::send_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<Lines>("lines");

    QTest::newRow("in range") << "cq de test"
                              << "700"
                              << "20" << crlfLines({"F700", "R20 cq de test"});
    QTest::newRow("speed 0") << "A"
                             << "700"
                             << "0" << crlfLines({"F700", "R5 A"});
    QTest::newRow("speed 2999") << "A"
                                << "700"
                                << "2999" << crlfLines({"F700", "R2999 A"});
    QTest::newRow("speed 3000") << "A"
                                << "700"
                                << "3000" << crlfLines({"F700", "R5 A"});
    QTest::newRow("speed empty") << "A"
                                 << "700"
                                 << "" << crlfLines({"F700", "R5 A"});
    QTest::newRow("tone 10000, not written back") << "A"
                                                  << "10000"
                                                  << "20" << crlfLines({"F800", "R20 A"});
    QTest::newRow("tone letters") << "A"
                                  << "xyz"
                                  << "20" << crlfLines({"F800", "R20 A"});
    // An empty message is still sent, with the blank after the speed kept.
    QTest::newRow("empty message") << ""
                                   << "700"
                                   << "20" << crlfLines({"F700", "R20 "});
    // A carriage return or line feed left in the message would end the line early, and the rest
    // would reach the unit as a line of its own.
    QTest::newRow("control characters pasted: not on the wire")
        << QString::fromUtf8("CQ\r\n\xc2\x9b"
                             "2J")
        << "700"
        << "20" << crlfLines({"F700", "R20 CQ2J"});
    QTest::newRow("61 characters")
        << SixtyOne << "700"
        << "20" << Lines{crlf("F700"), "R20 " + SixtyOne.left(60).toLatin1() + "\r\n"};
}

void TestSlotOperations::send()
{
    QFETCH(QString, message);
    QFETCH(QString, tone);
    QFETCH(QString, speed);
    QFETCH(Lines, lines);

    Console console;
    // Slot and lamp are set by hand to a state that Send has no part in, so that any change to it
    // shows at the end.
    console.main.currentSlot = 3;
    console.lamp[2] = true;
    console.text[0]->setText(message);
    console.text[2]->setText(tone);
    console.text[3]->setText(speed);
    QList<bool> litAtWrite;
    console.link.onWrite = [&](const QByteArray &) { litAtWrite.append(console.lamp[7]); };

    console.ops->send();

    QCOMPARE(console.link.lines(), lines);
    QCOMPARE(litAtWrite, (QList<bool>{true, true}));
    const auto &written = console.link.written();
    QVERIFY(written[1].atMs - written[0].atMs >= 200);
    QVERIFY(console.link.now() - written[1].atMs >= 500);
    // Substitutes are not written back, and the selected slot is untouched.
    QCOMPARE(console.text[2]->text(), tone);
    QCOMPARE(console.text[3]->text(), speed);
    QCOMPARE(console.main.currentSlot, 3);
    QCOMPARE(console.litLamps(), QList<int>{2});
}

// The message is read only when R is written. The text changes at 50 ms, within the tone pause of
// at least 200 ms, so the new text goes out. The empty tone and speed boxes give 800 and 5.
void TestSlotOperations::sendReadsMessageAfterTonePause()
{
    Console console;
    console.text[0]->setText(QStringLiteral("OLD"));
    QTimer::singleShot(50, &console.window,
                       [&] { console.text[0]->setText(QStringLiteral("NEW")); });

    console.ops->send();

    QCOMPARE(console.link.lines(), crlfLines({"F800", "R5 NEW"}));
}

void TestSlotOperations::secondSendRunsInsideFirstPause()
{
    Console console;
    console.text[0]->setText(QStringLiteral("HI"));
    console.text[2]->setText(QStringLiteral("700"));
    console.text[3]->setText(QStringLiteral("20"));
    QList<bool> lampAtWrite;
    console.link.onWrite = [&](const QByteArray &) { lampAtWrite.append(console.lamp[7]); };
    // Lands in the outer Send's tone pause. The writes then fall at roughly 0, 50, 250 and 750 ms:
    // outer F, inner F, inner R, outer R.
    QTimer::singleShot(50, &console.window, [&] { console.ops->send(); });

    console.ops->send();

    QCOMPARE(console.link.lines(), crlfLines({"F700", "F700", "R20 HI", "R20 HI"}));
    const auto &written = console.link.written();
    // The inner Send runs whole inside the outer's first pause; that pause ends with it, and
    // the outer Send's last pause runs its full length.
    QVERIFY(written[2].atMs - written[1].atMs >= 200);
    QVERIFY(written[3].atMs - written[2].atMs >= 500);
    QVERIFY(console.link.now() - written[3].atMs >= 500);
    // The inner Send put lamp 7 out while the outer one still ran.
    QCOMPARE(lampAtWrite, (QList<bool>{true, true, true, false}));
    QCOMPARE(console.lamp[7], false);
}

// failFrom counts from the operation's first line: 0 refuses that one, 1 lets it through and
// refuses the second. The lines column holds what was accepted.
void TestSlotOperations::failedWrite_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("selectedBefore");
    QTest::addColumn<int>("failFrom");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<QList<int>>("lit");
    QTest::addColumn<QString>("text1");

    QTest::newRow("first selection")
        << "select 1" << 0 << 0 << Lines{} << 0 << QList<int>{} << QString();
    // Nothing reached the unit, so slot 2 keeps its selection, its lamp and the edited text.
    QTest::newRow("another slot, J refused")
        << "select 3" << 2 << 0 << Lines{} << 2 << QList<int>{1} << "MSG";
    // The selection moves once J has been written, so a refused K leaves slot 3 selected. The unit
    // gives no reply here, so the text box ends up empty instead of keeping MSG.
    QTest::newRow("another slot, K refused")
        << "select 3" << 2 << 1 << crlfLines({"J3"}) << 3 << QList<int>{2} << QString();
    QTest::newRow("same slot, P refused")
        << "select 2" << 2 << 0 << Lines{} << 2 << QList<int>{1} << "MSG";
    // Only the slot's lamp may remain: Save's own lamp 6 has to go out on the failure path too,
    // just as lamp 7 does for Send.
    QTest::newRow("save, C refused") << "save" << 1 << 0 << Lines{} << 1 << QList<int>{0} << "MSG";
    QTest::newRow("save, F refused")
        << "save" << 1 << 1 << crlfLines({"C1 5 MSG"}) << 1 << QList<int>{0} << "MSG";
    QTest::newRow("save without slot, F refused")
        << "save" << 0 << 0 << Lines{} << 0 << QList<int>{} << QString();
    QTest::newRow("send, F refused")
        << "send" << 0 << 0 << Lines{} << 0 << QList<int>{} << QString();
    QTest::newRow("send, R refused")
        << "send" << 0 << 1 << crlfLines({"F800"}) << 0 << QList<int>{} << QString();
}

void TestSlotOperations::failedWrite()
{
    QFETCH(QString, action);
    QFETCH(int, selectedBefore);
    QFETCH(int, failFrom);
    QFETCH(Lines, lines);
    QFETCH(int, selectedAfter);
    QFETCH(QList<int>, lit);
    QFETCH(QString, text1);

    Console console;
    if (selectedBefore > 0) {
        console.ops->selectSlot(selectedBefore - 1);
        console.text[0]->setText(QStringLiteral("MSG"));
    }
    // The selection above has already written lines, two for J and K, and the link counts from its
    // first line ever. With failFrom 1 the limit is therefore 3, which accepts J3 and refuses K3.
    const int alreadyWritten = int(console.link.lines().size());
    console.link.failFrom(alreadyWritten + failFrom);
    auto run = [&] {
        if (action == QLatin1String("save"))
            console.ops->save();
        else if (action == QLatin1String("send"))
            console.ops->send();
        else
            console.ops->selectSlot(action.back().digitValue() - 1);
    };

    run();

    QCOMPARE(console.link.lines().mid(alreadyWritten), lines);
    QCOMPARE(console.link.refused(), 1); // the operation ends at the first refused line
    QCOMPARE(console.main.currentSlot, selectedAfter);
    QCOMPARE(console.litLamps(), lit);
    QCOMPARE(console.text[0]->text(), text1);

    // Once the port works again, the same operation goes through.
    console.link.failFrom(-1);
    run();
    // Any further line is enough, as the repeat may differ from the first attempt: after a refused
    // K the slot is already selected.
    QVERIFY(console.link.lines().size() > alreadyWritten + lines.size());
}

// Creates the application object before the tests run; the single-shot timers need it to fire.
QTEST_MAIN(TestSlotOperations)
#include "tst_slotoperations.moc"
