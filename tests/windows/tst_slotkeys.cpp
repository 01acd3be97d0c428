// SPDX-License-Identifier: GPL-3.0-or-later
// The key rules of the message and tone-frequency boxes: typed letters become capitals, Enter
// sends.
#include "slotconsole.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QtTest>

using namespace vesk;
using namespace vesk::test;

namespace {

// Types each character as a key press carrying it, also characters beyond ASCII.
void typeText(QWidget *box, const QString &text)
{
    for (QChar c : text) {
        // Qt's key codes for ASCII letters are those of the capitals, so 'c' (0x63) goes out as
        // Key_C (0x43) while the event's text stays "c". Characters from 0x80 up, such as 'ü', go
        // out as Key_unknown, so only the text tells the box what was typed.
        const auto key = c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, box, key, QString(c), Qt::NoModifier);
    }
}

} // namespace

// Each test, and each data row, builds its own Console, so neither box contents nor written lines
// carry over. The boxes are indexed from 0: text[0] holds the message, text[2] the tone and
// text[3] the speed.
class TestSlotKeys : public QObject {
    Q_OBJECT

private slots:
    void typedTextIsUpperCased_data();
    void typedTextIsUpperCased();
    void composedTextIsUpperCased();
    void pastedTextKeepsCase();
    void enterKey_data();
    void enterKey();
};

void TestSlotKeys::typedTextIsUpperCased_data()
{
    QTest::addColumn<QString>("before");
    // A negative cursor stands for the whole text being selected, so that typing replaces it.
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");

    QTest::newRow("letters") << "" << 0 << "cq de dl1abc"
                             << "CQ DE DL1ABC";
    // Only letters with a single capital change: 'ü' becomes 'Ü', but 'ß' stays, as its full upper
    // case is the two letters "SS".
    QTest::newRow("umlauts") << "" << 0 << QStringLiteral("grüße äö") << QStringLiteral("GRÜßE ÄÖ");
    // The capitals of both, U+0178 and U+039C, lie outside Latin-1, so the letters are expected to
    // stay as typed.
    QTest::newRow("no one-byte upper case")
        << "" << 0 << QStringLiteral("ÿµ") << QStringLiteral("ÿµ");
    QTest::newRow("digits and signs") << "" << 0 << "73, 5nn?"
                                      << "73, 5NN?";
    // With the cursor between 'a' and 'c' only the typed 'b' is raised. Upper-casing the whole box
    // would give "ABC" and fail here.
    QTest::newRow("at the cursor, rest keeps case") << "ac" << 1 << "b"
                                                    << "aBc";
    QTest::newRow("over a selection") << "hello" << -1 << "x"
                                      << "X";
}

void TestSlotKeys::typedTextIsUpperCased()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, typed);
    QFETCH(QString, after);

    Console console;
    QLineEdit *box = console.text[0];
    box->setText(before);
    if (cursor < 0)
        box->selectAll();
    else
        box->setCursorPosition(cursor);

    typeText(box, typed);

    QCOMPARE(box->text(), after);
    QVERIFY(console.link.lines().isEmpty());
}

// Input methods deliver text without key presses for the letters, so this path needs its own
// check. The accent is only a preedit and is replaced by the committed 'é', which must arrive as
// 'É'; "caf", set by the program, keeps its case.
void TestSlotKeys::composedTextIsUpperCased()
{
    Console console;
    console.text[0]->setText(QStringLiteral("caf"));
    console.text[0]->setFocus();
    QInputMethodEvent preedit(QStringLiteral("\u00b4"), {});
    QCoreApplication::sendEvent(console.text[0], &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00e9"));

    QCoreApplication::sendEvent(console.text[0], &commit);

    QCOMPARE(console.text[0]->text(), QStringLiteral("caf\u00c9"));
}

void TestSlotKeys::pastedTextKeepsCase()
{
    Console console;
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted Text"));
    // Reading the text back shows whether the platform has a working clipboard. Without one the
    // paste could not succeed whatever the box does, so the test is skipped instead of failing.
    if (QGuiApplication::clipboard()->text() != QStringLiteral("pasted Text"))
        QSKIP("no clipboard on this platform");

    // The paste is started by a key press too, so this also shows that a shortcut's text is not
    // treated as typed letters.
    QTest::keyClick(console.text[0], Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(console.text[0]->text(), QStringLiteral("pasted Text"));
}

// Return and keypad Enter have different key codes, so both are tried in each box that sends.
void TestSlotKeys::enterKey_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("sends");

    QTest::newRow("Text1 Return") << 0 << int(Qt::Key_Return) << true;
    QTest::newRow("Text1 keypad Enter") << 0 << int(Qt::Key_Enter) << true;
    QTest::newRow("Text2 Return") << 1 << int(Qt::Key_Return) << false;
    QTest::newRow("Text3 Return") << 2 << int(Qt::Key_Return) << true;
    QTest::newRow("Text3 keypad Enter") << 2 << int(Qt::Key_Enter) << true;
    QTest::newRow("Text4 Return") << 3 << int(Qt::Key_Return) << false;
}

void TestSlotKeys::enterKey()
{
    QFETCH(int, box);
    QFETCH(int, key);
    QFETCH(bool, sends);

    Console console;
    // Each box gets a distinct valid value, so the expected lines show which boxes were used: tone
    // 700 gives "F700", speed 20 and the message give "R20 MSG", and the repeat of 30 appears in
    // neither.
    console.text[0]->setText(QStringLiteral("MSG"));
    console.text[1]->setText(QStringLiteral("30"));
    console.text[2]->setText(QStringLiteral("700"));
    console.text[3]->setText(QStringLiteral("20"));
    const QString before = console.text[box]->text();
    int returnPressed = 0;
    connect(console.text[box], &QLineEdit::returnPressed, [&] { ++returnPressed; });

    QTest::keyClick(console.text[box], Qt::Key(key));

    QCOMPARE(console.link.lines(), sends ? crlfLines({"F700", "R20 MSG"}) : Lines{});
    QCOMPARE(console.text[box]->text(), before);
    // Swallowed: the box itself never sees the key.
    QCOMPARE(returnPressed, sends ? 0 : 1);
}

QTEST_MAIN(TestSlotKeys)
#include "tst_slotkeys.moc"
