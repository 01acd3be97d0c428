// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/commands.h"
#include "protocol/inputrules.h"
#include "protocol/replies.h"

#include <QLocale>
#include <QTest>

using namespace vesk;

namespace {

// "ok <value>" or "error: <message>", so rows read as cases.
template <typename T> QString outcome(const Checked<T> &checked)
{
    // Tested before any dereference: a refused input carries only its message, so there is no
    // value to print for it.
    if (!checked)
        return QStringLiteral("error: ") + checked.error;
    // The type is chosen at compile time, so a QString never has to compile against
    // QString::number. The bool branch must stand before the numeric one, which would print true
    // as 1 instead of on. Numbers share one format: 12 significant digits keep 65535 free of an
    // exponent and print 0.2 as 0.2, without the tail of its binary rounding. QString::number
    // ignores the default locale, so the decimal point stays a point.
    if constexpr (std::is_same_v<T, QString>)
        return QStringLiteral("ok ") + *checked;
    else if constexpr (std::is_same_v<T, bool>)
        return QStringLiteral("ok ") + QLatin1String(*checked ? "on" : "off");
    else
        return QStringLiteral("ok ") + QString::number(*checked, 'g', 12);
}

} // namespace

// Table-driven tests of the input checks and of two lookups by command letter. Each check is run
// on typed text and its whole result, value or message, is compared as one string, so a change of
// wording fails here as surely as a change of range. No row needs a device or an event loop, and
// no row depends on another.
class TestInputRules : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once, before the first row. German writes the decimal sign as a comma, so
    // a check that parsed through the default locale would take 750,5 and fail the tone rows; the
    // checks must read a point whatever the user's locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    // Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row;
    // renaming only one of the two breaks the pairing.
    void values_data();
    void values();
    void message_data();
    void message();
    void exchanges_data();
    void exchanges();
    void recordKeys_data();
    void recordKeys();
};

void TestInputRules::values_data()
{
    // The rule column selects the check in values() and must match one of the names compared
    // there.
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The tail shared by all slot messages. What comes before it depends on the failure: a number
    // outside the range is shown bare, text that is not accepted as a number is shown in quotes.
    const QString slotRange = QStringLiteral("it must be 1 to 4");
    QTest::newRow("slot 1") << "slot"
                            << "1"
                            << "ok 1";
    QTest::newRow("slot 4") << "slot"
                            << "4"
                            << "ok 4";
    QTest::newRow("slot 0") << "slot"
                            << "0"
                            << "error: memory 0 is out of range: " + slotRange;
    QTest::newRow("slot 5") << "slot"
                            << "5"
                            << "error: memory 5 is out of range: " + slotRange;
    QTest::newRow("slot word") << "slot"
                               << "two"
                               << "error: memory \"two\" is not a number: " + slotRange;
    // 1.5 lies between 1 and 4, so the range cannot be what refuses it; it gets a wording of its
    // own, apart from that for text that is no number at all.
    QTest::newRow("slot fraction") << "slot"
                                   << "1.5"
                                   << "error: memory \"1.5\" is not a whole number: " + slotRange;
    // A plain toInt would read +1 as 1. The check is stricter and counts a sign as not a number.
    QTest::newRow("slot sign") << "slot"
                               << "+1"
                               << "error: memory \"+1\" is not a number: " + slotRange;

    // Both ends are allowed, so the rows try 1 and 65535 and then the neighbours 0 and 65536.
    const QString repeatRange = QStringLiteral("it must be whole seconds from 1 to 65535");
    QTest::newRow("repeat 1") << "repeat"
                              << "1"
                              << "ok 1";
    QTest::newRow("repeat 65535") << "repeat"
                                  << "65535"
                                  << "ok 65535";
    QTest::newRow("repeat 0") << "repeat"
                              << "0"
                              << "error: repeat interval 0 is out of range: " + repeatRange;
    QTest::newRow("repeat 65536") << "repeat"
                                  << "65536"
                                  << "error: repeat interval 65536 is out of range: " + repeatRange;
    // In range but fractional: it must be refused, not rounded to 2 or 3.
    QTest::newRow("repeat 2.5") << "repeat"
                                << "2.5"
                                << "error: repeat interval \"2.5\" is not a whole number: " +
                                       repeatRange;
    QTest::newRow("repeat empty") << "repeat"
                                  << ""
                                  << "error: repeat interval \"\" is not a number: " + repeatRange;

    // Here both ends are excluded and fractions are allowed: 50 fails while 50.5 passes, and 10000
    // fails while 9999 passes.
    const QString toneRange = QStringLiteral("it must be above 50 and below 10000 Hz");
    QTest::newRow("tone 50.5") << "tone"
                               << "50.5"
                               << "ok 50.5";
    QTest::newRow("tone 9999") << "tone"
                               << "9999"
                               << "ok 9999";
    QTest::newRow("tone 50") << "tone"
                             << "50"
                             << "error: tone frequency 50 is out of range: " + toneRange;
    QTest::newRow("tone 10000") << "tone"
                                << "10000"
                                << "error: tone frequency 10000 is out of range: " + toneRange;
    // Under the German default locale this would be 750.5, a valid tone; it is refused because the
    // comma is never taken as a decimal sign.
    QTest::newRow("tone comma") << "tone"
                                << "750,5"
                                << "error: tone frequency \"750,5\" is not a number: " + toneRange;
    QTest::newRow("tone exponent") << "tone"
                                   << "8e2"
                                   << "error: tone frequency \"8e2\" is not a number: " + toneRange;

    // Excluded at both ends like the tone, so 0 fails but 0.5 passes, and 2999 is the highest
    // whole speed.
    const QString speedRange = QStringLiteral("it must be above 0 and below 3000");
    QTest::newRow("speed 2999") << "speed"
                                << "2999"
                                << "ok 2999";
    QTest::newRow("speed 0.5") << "speed"
                               << "0.5"
                               << "ok 0.5";
    QTest::newRow("speed 0") << "speed"
                             << "0"
                             << "error: speed 0 is out of range: " + speedRange;
    QTest::newRow("speed 3000") << "speed"
                                << "3000"
                                << "error: speed 3000 is out of range: " + speedRange;

    QTest::newRow("mode 1") << "mode"
                            << "1"
                            << "ok 1";
    QTest::newRow("mode 5") << "mode"
                            << "5"
                            << "ok 5";
    QTest::newRow("mode 6") << "mode"
                            << "6"
                            << "error: output mode 6 is out of range: it must be 1 to 5";
    QTest::newRow("mode 0") << "mode"
                            << "0"
                            << "error: output mode 0 is out of range: it must be 1 to 5";

    // The check yields a bool, which outcome() turns back into on or off; a swapped meaning would
    // therefore show up in these two rows.
    QTest::newRow("reverse on") << "reverse"
                                << "on"
                                << "ok on";
    QTest::newRow("reverse off") << "reverse"
                                 << "off"
                                 << "ok off";
    // Other common words for true are not taken as on, and the message names the two that are.
    QTest::newRow("reverse yes") << "reverse"
                                 << "yes"
                                 << "error: reverse \"yes\" is not allowed: it must be on or off";

    // 86400 seconds are one day, and that end is included: 86401 is the first value refused.
    QTest::newRow("seconds 86400") << "seconds"
                                   << "86400"
                                   << "ok 86400";
    QTest::newRow("seconds 1") << "seconds"
                               << "1"
                               << "ok 1";
    QTest::newRow("seconds 86401") << "seconds"
                                   << "86401"
                                   << "error: duration 86401 is out of range: it must be whole "
                                      "seconds from 1 to 86400";
    QTest::newRow("seconds 0") << "seconds"
                               << "0"
                               << "error: duration 0 is out of range: it must be whole seconds "
                                  "from 1 to 86400";
    // The range is open below and closed above: 0 is refused and 600 accepted. Fractions pass,
    // unlike in the duration rows' whole seconds.
    QTest::newRow("timeout 0.2") << "timeout"
                                 << "0.2"
                                 << "ok 0.2";
    QTest::newRow("timeout 600") << "timeout"
                                 << "600"
                                 << "ok 600";
    QTest::newRow("timeout 0") << "timeout"
                               << "0"
                               << "error: timeout 0 is out of range: it must be above 0 and at "
                                  "most 600 seconds";
    QTest::newRow("timeout 601") << "timeout"
                                 << "601"
                                 << "error: timeout 601 is out of range: it must be above 0 and "
                                    "at most 600 seconds";
    QTest::newRow("port 1") << "port"
                            << "1"
                            << "ok 1";
    QTest::newRow("port 0") << "port"
                            << "0"
                            << "error: port 0 is out of range: it must be 1 to 255";
    QTest::newRow("port 64") << "port"
                             << "64"
                             << "ok 64";
    // Together with the row for 64 this guards against a limit of 64: higher numbers must pass, up
    // to 255.
    QTest::newRow("port 70, as Windows numbers a new USB adapter") << "port"
                                                                   << "70"
                                                                   << "ok 70";
    QTest::newRow("port 255") << "port"
                              << "255"
                              << "ok 255";
    QTest::newRow("port 256") << "port"
                              << "256"
                              << "error: port 256 is out of range: it must be 1 to 255";
}

void TestInputRules::values()
{
    QFETCH(QString, rule);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Stays empty if no branch below matches. Since every expected text begins with "ok " or
    // "error: ", a row with a misspelt or unhandled rule fails instead of passing unnoticed.
    QString got;
    // A new rule needs a branch here as well as its rows. The checks return different value types,
    // which outcome() brings to one QString.
    if (rule == u"slot")
        got = outcome(checkSlot(text));
    else if (rule == u"repeat")
        got = outcome(checkRepeat(text));
    else if (rule == u"tone")
        got = outcome(checkTone(text));
    else if (rule == u"speed")
        got = outcome(checkSpeed(text));
    else if (rule == u"mode")
        got = outcome(checkOutputMode(text));
    else if (rule == u"reverse")
        got = outcome(checkReverse(text));
    else if (rule == u"seconds")
        got = outcome(checkSeconds(text));
    else if (rule == u"timeout")
        got = outcome(checkTimeout(text));
    else if (rule == u"port")
        got = outcome(checkComPort(text));
    QCOMPARE(got, expected);
}

void TestInputRules::message_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Nothing is trimmed: the expected text has three blanks before CQ, one from the "ok " prefix
    // and two from the message.
    QTest::newRow("blanks at both ends kept") << "  CQ  "
                                              << "ok   CQ  ";
    QTest::newRow("empty") << ""
                           << "ok ";
    // 60 is the longest message allowed; the next row adds one character and must fail with the
    // count in its message.
    QTest::newRow("60 characters") << QString(60, u'A') << "ok " + QString(60, u'A');
    QTest::newRow("61 characters") << QString(61, u'A')
                                   << "error: message \"" + QString(61, u'A') +
                                          "\" has 61 characters: it must have at most 60";
    // Each two-byte UTF-8 sequence becomes a single character not above U+00FF, so it passes. The
    // quote mark passes too, although messages quote the text.
    QTest::newRow("latin-1 and printable marks") << QString::fromUtf8("\xc3\xa4\xc2\xa0~#\"")
                                                 << QString::fromUtf8("ok \xc3\xa4\xc2\xa0~#\"");
    // The sign takes three bytes in UTF-8 but is one character in the QString, and positions count
    // characters from 1, hence position 2. Its wording differs from that for control characters:
    // this one cannot be carried at all.
    QTest::newRow("euro sign") << QString::fromUtf8("A\xe2\x82\xac")
                               << QString::fromUtf8("error: message \"A\xe2\x82\xac\" holds "
                                                    "character U+20ac at position 2, which the "
                                                    "unit cannot carry: only one-byte characters "
                                                    "(U+0000 to U+00FF) other than control "
                                                    "characters");
    // Begins with a blank because each row's own part ends in the comma after the position.
    const QString control = QStringLiteral(" which the unit must not store or key: only printable "
                                           "characters (none below U+0020, nor U+007F to U+009F)");
    // The quoted text shows the control character as \x0a, so the error itself stays on one line.
    QTest::newRow("line feed") << "A\nB"
                               << "error: message \"A\\x0aB\" holds the control character U+000a "
                                  "at position 2," +
                                      control;
    // The length 5 is needed: without it fromLatin1 would stop at the NUL and only Q would be
    // checked. Both control characters are escaped in the quoted text, but only the first, at
    // position 2, is named.
    QTest::newRow("NUL and escape")
        << QString::fromLatin1("Q\0R\x1bV", 5)
        << "error: message \"Q\\x00R\\x1bV\" holds the control character U+0000 at position 2," +
               control;
    QTest::newRow("escape") << QString::fromLatin1("A\x1b")
                            << "error: message \"A\\x1b\" holds the control character U+001b at "
                               "position 2," +
                                   control;
    // U+001F is the last code below the blank, so this row holds the upper edge of the lower
    // refused range.
    QTest::newRow("unit separator") << QString::fromLatin1("\x1f")
                                    << "error: message \"\\x1f\" holds the control character "
                                       "U+001f at position 1," +
                                           control;
    // U+007F opens the second refused range, which runs on through U+009F; the C1 rows below try
    // its inside and its end.
    QTest::newRow("delete") << QString::fromLatin1("AB\x7f")
                            << "error: message \"AB\\x7f\" holds the control character U+007f at "
                               "position 3," +
                                   control;
    // fromLatin1 maps the byte to the code of the same number. Read as UTF-8, a lone 0x80 would be
    // invalid and would not reach the check as U+0080.
    QTest::newRow("C1: the first") << QString::fromLatin1("A\x80")
                                   << "error: message \"A\\x80\" holds the control character "
                                      "U+0080 at position 2," +
                                          control;
    QTest::newRow("C1: next line") << QString::fromLatin1("\x85QRV")
                                   << "error: message \"\\x85QRV\" holds the control character "
                                      "U+0085 at position 1," +
                                          control;
    QTest::newRow("C1: the last") << QString::fromLatin1("QRV\x9f")
                                  << "error: message \"QRV\\x9f\" holds the control character "
                                     "U+009f at position 4," +
                                         control;
    // U+0020 and U+007E are the accepted neighbours of the two refused ranges; an off-by-one in
    // either would refuse one of them.
    QTest::newRow("blank and tilde are printable") << " ~"
                                                   << "ok  ~";
}

void TestInputRules::message()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(outcome(checkMessage(text)), expected);
}

// Pins both fields for each listed letter. The pause does not follow from whether a letter is
// answered: T and C both have 500 ms, yet only T is answered, so each field needs its own column.
void TestInputRules::exchanges_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("pauseMs");

    QTest::newRow("L") << 'L' << true << 100;
    QTest::newRow("J") << 'J' << true << 300;
    QTest::newRow("K") << 'K' << true << 100;
    QTest::newRow("T") << 'T' << true << 500;
    QTest::newRow("C") << 'C' << false << 500;
    QTest::newRow("R") << 'R' << false << 500;
    QTest::newRow("F") << 'F' << false << 200;
    QTest::newRow("G") << 'G' << false << 100;
    QTest::newRow("H") << 'H' << false << 100;
    QTest::newRow("P") << 'P' << false << 0;
    QTest::newRow("Q") << 'Q' << false << 0;
}

void TestInputRules::exchanges()
{
    QFETCH(char, letter);
    QFETCH(bool, answered);
    QFETCH(int, pauseMs);
    // QCOMPARE leaves the function on failure, so a wrong pause is reported only once this field
    // is right.
    QCOMPARE(exchangeOf(letter).answered, answered);
    QCOMPARE(exchangeOf(letter).pauseMs, pauseMs);
}

// The key is written as letter and slot. A slot of -1 marks a record whose letter has no slot,
// while 0 marks one that should have a slot but shows no digit.
void TestInputRules::recordKeys_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("key");

    // The 2 is not taken for a slot: for L the digit is part of the value, so the key is the
    // letter alone.
    QTest::newRow("L") << "#L2"
                       << "L -1";
    QTest::newRow("J with slot") << "#J3 HELLO"
                                 << "J 3";
    QTest::newRow("K with slot") << "#K4 300"
                                 << "K 4";
    // 0 lies outside the slots 1 to 4, so this damaged record cannot pass for one of a real
    // memory.
    QTest::newRow("J without digit") << "#JX"
                                     << "J 0";
    // The record is looked for at its hash, not at the start of the line, so stray characters
    // before it do not hide it.
    QTest::newRow("noise in front") << "xx#M800"
                                    << "M -1";
    QTest::newRow("no record") << "DA10 v1.23"
                               << "none";
    // A hash with no letter after it gives no key, and must not be read past the end of the line.
    QTest::newRow("hash alone") << "#"
                                << "none";
}

void TestInputRules::recordKeys()
{
    QFETCH(QString, line);
    QFETCH(QString, key);
    const auto got = recordKeyOf(line);
    // The result may be empty, so it is tested before its fields are read; "none" cannot be
    // confused with a key, which has a letter, a blank and a number.
    QCOMPARE(got ? QStringLiteral("%1 %2").arg(got->letter).arg(got->slot) : QStringLiteral("none"),
             key);
}

// Creates no application object, which these plain function calls do not need; a test that relies
// on an event loop would need another of Qt Test's main macros.
QTEST_APPLESS_MAIN(TestInputRules)
#include "tst_inputrules.moc"
