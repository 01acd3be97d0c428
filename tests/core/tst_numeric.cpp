// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/numeric.h"

#include <QLocale>
#include <QTest>

#include <cfloat>
#include <cmath>

using namespace vesk;

// Checks the conversions between text and numbers in both directions: readNumber and NumberReader
// turn text into a double, toInteger and toLong round a double into a bounded whole number, and
// numberText writes a number out again. Each data function fills a table of named rows, and Qt
// Test runs the slot of the matching name once per row. The column names and types given to
// addColumn have to agree with the QFETCH lines in that slot. The default locale, set once before
// the first test, is the one thing the slots share.
class TestNumeric : public QObject {
    Q_OBJECT

private slots:
    // German writes a decimal comma and groups digits with points. A conversion that followed the
    // default locale would write 750.5 as "750,5", so the rows that expect a point would fail.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void readNumber_data();
    void readNumber();
    void readNumberSaturatesAndUnderflows_data();
    void readNumberSaturatesAndUnderflows();
    void readNumberFoldsVeryLongDigitRuns();
    void readerRefusesEverythingAfterTheNumber();

    void toInteger_data();
    void toInteger();
    void toLong_data();
    void toLong();

    void numberTextOfDouble_data();
    void numberTextOfDouble();
    void numberTextReadsBackToTheSameValue_data();
    void numberTextReadsBackToTheSameValue();
    void numberTextOfIntegers();
};

void TestNumeric::readNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("no number") << "abc" << 0.0;
    QTest::newRow("integer") << "57600" << 57600.0;
    QTest::newRow("text after number") << "57600 baud" << 57600.0;
    // Blanks, tabs and line feeds are skipped even inside the digits, so this reads 12. A carriage
    // return or vertical tab ends the number instead, so "1\r2" reads 1.
    QTest::newRow("blanks between digits") << "1 2" << 12.0;
    QTest::newRow("leading blanks") << "  7" << 7.0;
    QTest::newRow("tab and line feed ignored") << "\t1\n2" << 12.0;
    QTest::newRow("carriage return ends") << "1\r2" << 1.0;
    QTest::newRow("other whitespace ends") << "1\v2" << 1.0;
    QTest::newRow("plus sign") << "+5" << 5.0;
    QTest::newRow("minus sign") << "-5" << -5.0;
    QTest::newRow("blank after sign") << "- 5" << -5.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    // The second sign ends the reading before a digit has come, which leaves 0 and not -5 or 5.
    QTest::newRow("two signs") << "--5" << 0.0;
    QTest::newRow("fraction") << "750.5" << 750.5;
    QTest::newRow("leading point") << ".25" << 0.25;
    QTest::newRow("trailing point") << "5." << 5.0;
    QTest::newRow("second point ends") << "1.2.3" << 1.2;
    QTest::newRow("comma is not a decimal separator") << "750,5" << 750.0;
    QTest::newRow("point alone") << "." << 0.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("capital exponent, signed") << "25E-1" << 2.5;
    // An exponent letter without digits after it adds nothing: the 12 already read is kept, with
    // or without an exponent sign.
    QTest::newRow("exponent without digits") << "12e" << 12.0;
    QTest::newRow("exponent sign without digits") << "12e+x" << 12.0;
    QTest::newRow("exponent with blanks") << "1 e 2" << 100.0;
    QTest::newRow("exponent without mantissa") << "e5" << 0.0;
    QTest::newRow("D is not an exponent") << "1d3" << 1.0;
    QTest::newRow("leading zeros") << "00042" << 42.0;
    QTest::newRow("negative zero reads zero") << "-0" << 0.0;
    QTest::newRow("hex prefix not read") << "&H10" << 0.0;
    // Only the ASCII digits count. A Unicode-aware test such as QChar::isDigit would accept this
    // character, the digit two, and read 12.
    QTest::newRow("arabic-indic digit ends") << QString("1") + QChar(0x0662) << 1.0;
    QTest::newRow("fullwidth digit ends") << QString("3") + QChar(0xFF13) << 3.0;
    QTest::newRow("exactly representable tail") << "0.1" << 0.1;
    QTest::newRow("smallest subnormal") << "4.9406564584124654e-324" << 4.9406564584124654e-324;
    QTest::newRow("subnormal") << "1e-310" << 1e-310;
    QTest::newRow("largest double") << "1.7976931348623157e308" << DBL_MAX;
}

void TestNumeric::readNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    const double value = vesk::readNumber(text);
    QCOMPARE(value, expected);
    // 0.0 and -0.0 compare equal, so the sign bit is checked on its own. "-0", "-" and "--5" must
    // all give positive zero; the bit may be set only where the expected value is below zero.
    QVERIFY(!std::signbit(value) || expected < 0);
}

void TestNumeric::readNumberSaturatesAndUnderflows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("just above the largest double") << "1.8e308" << DBL_MAX;
    // This exponent does not fit a 32-bit int. If it wrapped while being read it could come out
    // small or negative, and the result would no longer saturate.
    QTest::newRow("huge exponent") << "1e999999999999999999" << DBL_MAX;
    QTest::newRow("negative huge") << "-9e9999" << -DBL_MAX;
    QTest::newRow("400 digits") << QString(400, u'9') << DBL_MAX;
    QTest::newRow("tiny") << "1e-400" << 0.0;
    QTest::newRow("negative tiny") << "-1e-999999999999" << 0.0;
    QTest::newRow("zero with huge exponent") << "0e999999" << 0.0;
    QTest::newRow("long zero fraction then digit")
        << QString("0.") + QString(5000, u'0') + "1" << 0.0;
    // The mantissa is about 1.11e999 and the factor 1e-1000; neither fits a double alone. Their
    // scales have to be combined before the range is judged, which gives 0.111.
    QTest::newRow("huge mantissa, huge negative exponent")
        << QString(1000, u'1') + "e-1000" << 0.11111111111111111;
}

void TestNumeric::readNumberSaturatesAndUnderflows()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    const double value = vesk::readNumber(text);
    QVERIFY(std::isfinite(value));
    QCOMPARE(value, expected);
}

void TestNumeric::readNumberFoldsVeryLongDigitRuns()
{
    // Beyond the kept digits only "is anything non-zero left" matters; it decides a halfway
    // case. 2^53 + 1 lies exactly halfway between two doubles: the even one wins unless any
    // later digit is non-zero.
    const QString halfway = "9007199254740993";
    QCOMPARE(vesk::readNumber(halfway + "." + QString(2000, u'0')), 9007199254740992.0);
    QCOMPARE(vesk::readNumber(halfway + "." + QString(2000, u'0') + "1"), 9007199254740994.0);

    // A million integer digits stay a finite, saturated value; their scale is kept.
    QCOMPARE(vesk::readNumber(QString(1'000'000, u'7')), DBL_MAX);
    QCOMPARE(vesk::readNumber("1" + QString(300, u'0')), 1e300);
    // The 1000 zeros and the written exponent cancel as whole numbers, 1000 - 1000 = 0, although
    // 1e1000 itself is beyond a double.
    QCOMPARE(vesk::readNumber("1" + QString(1000, u'0') + "e-1000"), 1.0);
}

void TestNumeric::readerRefusesEverythingAfterTheNumber()
{
    NumberReader reader;
    for (QChar c : QStringView(u"12 5x"))
        reader.feed(c);
    QVERIFY(reader.finished());
    // The x has ended the number, so even a digit is refused from now on and the value stays 125
    // instead of becoming 1259. The blank before the 5 did not end it.
    QVERIFY(!reader.feed(u'9'));
    QCOMPARE(reader.value(), 125.0);
}

void TestNumeric::toInteger_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("expected");

    QTest::newRow("12.5 to even") << 12.5 << true << 12;
    QTest::newRow("13.5 to even") << 13.5 << true << 14;
    QTest::newRow("-2.5 to even") << -2.5 << true << -2;
    QTest::newRow("0.5 to zero") << 0.5 << true << 0;
    QTest::newRow("below half") << 7.49 << true << 7;
    QTest::newRow("above half") << 7.51 << true << 8;
    QTest::newRow("max") << 32767.0 << true << 32767;
    QTest::newRow("rounds down to max") << 32767.49 << true << 32767;
    // The range is judged after rounding. 32767.5 is a tie whose even neighbour is 32768, one past
    // the maximum, while -32768.5 goes to the even -32768 and still fits.
    QTest::newRow("rounds up past max") << 32767.5 << false << 0;
    QTest::newRow("min") << -32768.0 << true << -32768;
    QTest::newRow("rounds to min") << -32768.5 << true << -32768;
    QTest::newRow("below min") << -32769.0 << false << 0;
    QTest::newRow("saturated double") << DBL_MAX << false << 0;
    QTest::newRow("infinity") << qInf() << false << 0;
    // NaN is neither below the minimum nor above the maximum, so a check made of just those two
    // comparisons would let it through.
    QTest::newRow("nan") << qQNaN() << false << 0;
}

void TestNumeric::toInteger()
{
    QFETCH(double, value);
    QFETCH(bool, fits);
    QFETCH(int, expected);
    const auto result = vesk::toInteger(value);
    // A failed QCOMPARE leaves the function, so the result is dereferenced below only when it
    // holds a value. The expected 0 in rows that do not fit is filler.
    QCOMPARE(result.has_value(), fits);
    if (fits)
        QCOMPARE(int(*result), expected);
}

void TestNumeric::toLong_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("baud") << 57600.0 << true << qint64(57600);
    QTest::newRow("half to even") << 57600.5 << true << qint64(57600);
    QTest::newRow("beyond 16 bits") << 100000.0 << true << qint64(100000);
    QTest::newRow("max") << 2147483647.0 << true << qint64(2147483647);
    // 2147483647.5 is exact in a double and ties to the even 2147483648, one past the 32-bit
    // maximum.
    QTest::newRow("rounds past max") << 2147483647.5 << false << qint64(0);
    QTest::newRow("min") << -2147483648.0 << true << qint64(-2147483648LL);
    QTest::newRow("below min") << -2147483649.0 << false << qint64(0);
    QTest::newRow("negative saturated") << -DBL_MAX << false << qint64(0);
}

void TestNumeric::toLong()
{
    QFETCH(double, value);
    QFETCH(bool, fits);
    QFETCH(qint64, expected);
    const auto result = vesk::toLong(value);
    QCOMPARE(result.has_value(), fits);
    if (fits)
        QCOMPARE(qint64(*result), expected);
}

void TestNumeric::numberTextOfDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole") << 800.0 << "800";
    QTest::newRow("one decimal, point whatever the locale") << 750.5 << "750.5";
    QTest::newRow("shortest form") << 0.1 << "0.1";
    QTest::newRow("negative") << -12.25 << "-12.25";
    QTest::newRow("negative zero") << -0.0 << "0";
    // Fixed notation is kept at any size, since the text must stay free of an exponent in both
    // directions, as the 1e-7 row shows.
    QTest::newRow("large whole, no exponent") << 1e21 << "1000000000000000000000";
    QTest::newRow("small, no exponent") << 1e-7 << "0.0000001";
    QTest::newRow("no thousands separator") << 12345678.0 << "12345678";
}

void TestNumeric::numberTextOfDouble()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(numberText(value), expected);
}

void TestNumeric::numberTextReadsBackToTheSameValue_data()
{
    QTest::addColumn<double>("value");

    QTest::newRow("largest double") << DBL_MAX;
    QTest::newRow("negative largest") << -DBL_MAX;
    QTest::newRow("smallest normal") << DBL_MIN;
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
    QTest::newRow("third") << 1.0 / 3.0;
    QTest::newRow("2^53 + 2") << 9007199254740994.0;
}

void TestNumeric::numberTextReadsBackToTheSameValue()
{
    QFETCH(double, value);
    const QString text = numberText(value);
    QVERIFY2(!text.contains(u'e') && !text.contains(u'E'), qPrintable(text));
    QCOMPARE(vesk::readNumber(text), value);
}

void TestNumeric::numberTextOfIntegers()
{
    // The magnitude 32768 does not fit a qint16, so negating the value in its own type before
    // printing would go wrong.
    QCOMPARE(numberText(qint16(-32768)), QString("-32768"));
    QCOMPARE(numberText(2147483647), QString("2147483647"));
    QCOMPARE(numberText(3), QString("3"));
    QCOMPARE(numberText(qint64(0)), QString("0"));
}

QTEST_GUILESS_MAIN(TestNumeric)
#include "tst_numeric.moc"
