// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/commands.h"

#include <QLocale>
#include <QTest>

using namespace vesk;

// Pins the exact bytes of the lines sent to the unit and the limits applied to typed numbers. The
// rows of lines_data() build their line while the table is filled, so lines() only compares two
// byte arrays. messageText() sends one text through two commands to show that both treat it alike,
// and checkedRanges() picks the check by a number in the row. The German default locale set at the
// start holds for all of them.
class TestCommands : public QObject {
    Q_OBJECT

private slots:
    // German writes a decimal comma. Rows such as 750.5 and 2.5 would show it if the number
    // formatting followed the default locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void lines_data();
    void lines();
    void messageText_data();
    void messageText();
    void checkedRanges_data();
    void checkedRanges();
};

void TestCommands::lines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("request L") << command::request('L') << QByteArray("L\r\n");
    QTest::newRow("request T") << command::request('T') << QByteArray("T\r\n");
    QTest::newRow("select slot 3") << command::slotText(3) << QByteArray("J3\r\n");
    QTest::newRow("repeat of slot 3") << command::slotRepeat(3) << QByteArray("K3\r\n");
    QTest::newRow("same slot again") << command::playSlot(3) << QByteArray("P3\r\n");
    QTest::newRow("store slot 2") << command::storeSlot(2, 30, "ABC")
                                  << QByteArray("C2 30 ABC\r\n");
    // The blank after the repeat interval is followed by the text's own leading blank, hence two
    // blanks after the 5; the trailing one stays before the line end.
    QTest::newRow("store keeps blanks")
        << command::storeSlot(1, 5, " CQ  de ") << QByteArray("C1 5  CQ  de \r\n");
    // The separating blank is sent even when no text follows it.
    QTest::newRow("store with empty text")
        << command::storeSlot(4, 65535, "") << QByteArray("C4 65535 \r\n");
    QTest::newRow("store with fractional repeat")
        << command::storeSlot(1, 2.5, "X") << QByteArray("C1 2.5 X\r\n");
    QTest::newRow("frequency 700") << command::toneFrequency(700) << QByteArray("F700\r\n");
    QTest::newRow("frequency 750.0 is whole")
        << command::toneFrequency(750.0) << QByteArray("F750\r\n");
    QTest::newRow("frequency 750.5 with a point, German locale")
        << command::toneFrequency(750.5) << QByteArray("F750.5\r\n");
    QTest::newRow("send text") << command::sendText(12, "CQ CQ") << QByteArray("R12 CQ CQ\r\n");
    QTest::newRow("reverse on") << command::speedReverse(1) << QByteArray("H1\r\n");
    QTest::newRow("output mode 3") << command::outputMode(3) << QByteArray("G3\r\n");
    // The first argument joins the letter directly and each later one is preceded by a blank. The
    // empty second argument therefore adds only its blank: X1, blank, blank, b.
    QTest::newRow("further arguments after one blank")
        << commandLine('X', {"1", "", "b"}) << QByteArray("X1  b\r\n");
}

void TestCommands::lines()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    QCOMPARE(line, expected);
}

void TestCommands::messageText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("sent"); // the message part of the line

    // The 15 letters B are the part that must vanish; a cut at the front would leave them in the
    // result.
    const QString seventyFive = QString(60, u'A') + QString(15, u'B');
    QTest::newRow("75 characters cut to 60") << seventyFive << QByteArray(60, 'A');
    QTest::newRow("exactly 60") << QString(60, u'Z') << QByteArray(60, 'Z');
    // The expected literal is split in two because a hex escape takes in every hex digit after it:
    // written in one piece, the e would become part of the escape for ß. The euro sign has no
    // Latin-1 byte and turns into a question mark.
    QTest::newRow("Latin-1 as one byte each") << QString::fromUtf8("Grüße €")
                                              << QByteArray("Gr\xfc\xdf"
                                                            "e ?");
    QTest::newRow("surrogate pair is one question mark")
        << QString::fromUtf8("a\U0001F600b") << QByteArray("a?b");
    // 59 letters and a pair make 61 UTF-16 units, so a cut at 60 can leave half a pair. The result
    // must still be 59 letters and one question mark.
    QTest::newRow("cut through a surrogate pair")
        << QString(59, u'x') + QString::fromUtf8("\U0001F600") << QByteArray(59, 'x') + "?";
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "x" << QByteArray("?x");
    QTest::newRow("Latin-1 character 255") << QString(QChar(0xFF)) << QByteArray("\xff");
    QTest::newRow("character 256") << QString(QChar(0x100)) << QByteArray("?");
}

void TestCommands::messageText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, sent);
    // The limit of 60 counts the message alone, not the letter and numbers in front of it.
    QCOMPARE(command::sendText(5, text), "R5 " + sent + "\r\n");
    QCOMPARE(command::storeSlot(2, 30, text), "C2 30 " + sent + "\r\n");
}

void TestCommands::checkedRanges_data()
{
    QTest::addColumn<int>("kind"); // 0 tone frequency, 1 repeat interval, 2 speed
    QTest::addColumn<double>("typed");
    QTest::addColumn<double>("sent");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("frequency inside") << 0 << 700.0 << 700.0 << false;
    QTest::newRow("frequency just above 50") << 0 << 50.5 << 50.5 << false;
    // Both limits of the tone frequency are exclusive: 50 and 10000 are themselves replaced by
    // 800, while 50.5 is kept.
    QTest::newRow("frequency 50") << 0 << 50.0 << 800.0 << true;
    QTest::newRow("frequency 10000") << 0 << 10000.0 << 800.0 << true;
    // Not-a-number compares false with either limit, so a check that only looks for values outside
    // the range would let it through.
    QTest::newRow("frequency nan") << 0 << qQNaN() << 800.0 << true;
    QTest::newRow("repeat 0") << 1 << 0.0 << 5.0 << true;
    // The upper limit of the repeat interval is inclusive, unlike those of frequency and speed:
    // 65535 stays and 65536 becomes 5.
    QTest::newRow("repeat 65535") << 1 << 65535.0 << 65535.0 << false;
    QTest::newRow("repeat 65536") << 1 << 65536.0 << 5.0 << true;
    QTest::newRow("repeat negative") << 1 << -1.0 << 5.0 << true;
    QTest::newRow("speed 2999.9") << 2 << 2999.9 << 2999.9 << false;
    QTest::newRow("speed 3000") << 2 << 3000.0 << 5.0 << true;
    QTest::newRow("speed 0") << 2 << 0.0 << 5.0 << true;
}

void TestCommands::checkedRanges()
{
    QFETCH(int, kind);
    QFETCH(double, typed);
    QFETCH(double, sent);
    QFETCH(bool, replaced);
    const CheckedValue checked = kind == 0   ? checkedToneFrequency(typed)
                                 : kind == 1 ? checkedRepeatInterval(typed)
                                             : checkedSpeed(typed);
    QCOMPARE(checked.value, sent);
    // The flag is compared as well, since the value alone does not tell a typed 800 from a
    // substituted one.
    QCOMPARE(checked.replaced, replaced);
}

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
