// SPDX-License-Identifier: GPL-3.0-or-later
#include "numberedtext.h"
#include "protocol/replies.h"

#include <QLocale>
#include <QTest>

#include <cfloat>

using namespace vesk;

namespace {

// Feeds text as it comes from the port through interpretRead and checks which values changed and
// which window texts came back. Console keeps the shared and main values across several reads and
// the window texts of the latest one; changes() condenses the values into one string that the rows
// compare. A read is either an identification line or a run of records, each a # with a letter and
// a payload. Noise detection, the echo bound and the initial device line are tested directly. The
// idle count starts above zero so that a reset to 0 shows as a change.
constexpr qint16 StartIdleTicks = 7;

struct Console {
    SharedState shared;
    MainValues main;
    WindowTexts last; // the window texts of the last read

    Console()
    {
        // The port number is not part of changes(); it appears only in the device line, as COM3.
        shared.comPort = 3;
        main.idleTicks = StartIdleTicks;
    }

    void receive(const QStringList &reads)
    {
        for (const QString &read : reads)
            last = interpretRead(read, shared, main);
    }

    // The values that differ from the start, in a fixed order.
    QString changes() const
    {
        // Rows compare the whole string, so an unwanted change to another listed field fails them
        // too. A value that returns to its start disappears from it, and a field that is not
        // listed here goes unnoticed.
        QStringList out;
        // Seventeen significant digits tell any two doubles apart. The plain %1 ignores the
        // default locale, so 1234.5 keeps its point under the German one.
        if (main.toneFrequency != 0)
            out << QString("tone=%1").arg(main.toneFrequency, 0, 'g', 17);
        if (shared.outputMode != 0)
            out << QString("mode=%1").arg(shared.outputMode);
        if (shared.speedReverse != 0)
            out << QString("reverse=%1").arg(shared.speedReverse);
        if (shared.speed != 0)
            out << QString("speed=%1").arg(shared.speed);
        for (int i = 0; i < SharedState::SlotCount; ++i) {
            if (!shared.slotText[i].isEmpty())
                out << QString("J%1='%2'").arg(i).arg(shared.slotText[i]);
            if (shared.slotRepeat[i] != 0)
                out << QString("K%1=%2").arg(i).arg(shared.slotRepeat[i]);
        }
        if (!shared.echoText.isEmpty())
            out << "echo=" + shared.echoText;
        if (main.idleTicks != StartIdleTicks)
            out << QString("idle=%1").arg(main.idleTicks);
        if (main.deviceFound != 0)
            out << "found";
        return out.join(u' ');
    }
};

// The quotes keep an empty text apart from no text: '' means the box is to be cleared, unchanged
// means it is left as it is.
QString textOr(const std::optional<QString> &text)
{
    return text ? "'" + *text + "'" : QString("unchanged");
}

} // namespace

class TestReplies : public QObject {
    Q_OBJECT

private slots:
    // With a decimal comma as the default, "#O12.5" still has to be read with a point, or the
    // rounding rows would see 12 or 0 instead of 12.5.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void records_data();
    void records();
    void identification_data();
    void identification();
    void secondIdentificationKeepsParameters();
    void lineNoise_data();
    void lineNoise();
    void echoCaret_data();
    void echoCaret();
    void echoBound_data();
    void echoBound();
    void initialDeviceLine();
};

void TestReplies::records_data()
{
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("speedBox"); // after the last read
    QTest::addColumn<QString>("echoBox");

    // Fills the speedBox place in rows that expect only an echo text, since default arguments can
    // be left off only from the end.
    const QString unchanged = "unchanged";
    auto row = [&](const char *name, QStringList reads, QString changes,
                   QString speedBox = "unchanged", QString echoBox = "unchanged") {
        QTest::newRow(name) << reads << changes << speedBox << echoBox;
    };

    row("two records in one read", {"#F800\r\n#L2\r\n"}, "tone=800 mode=2");
    row("M sets the tone too", {"#M1234.5\r\n"}, "tone=1234.5");
    row("output mode 0 is taken as 1", {"#L0\r\n"}, "mode=1");
    row("output mode 3", {"#L3\r\n"}, "mode=3");
    row("reverse flag", {"#N1\r\n"}, "reverse=1");
    row("speed 12.5 rounds to even", {"#O12.5\r\n"}, "speed=12", "'12'");
    row("speed 13.5 rounds to even", {"#O13.5\r\n"}, "speed=14", "'14'");
    row("slot text", {"#J2HELLO\r\n"}, "J2='HELLO'");
    row("slot text keeps its blank", {"#J2 HELLO\r\n"}, "J2=' HELLO'");
    // An index that is no digit counts as 0, and the character is still used up: X is not part of
    // the stored text.
    row("slot text with a non-digit index", {"#JXtext\r\n"}, "J0='text'");
    row("slot text index 9", {"#J9last\r\n"}, "J9='last'");
    row("slot repeat after a blank", {"#K3 45\r\n"}, "K3=45");
    // The index is exactly one digit, so this is memory 3 with 45, not memory 34 with 5. The blank
    // in the row above is skipped by the number reading.
    row("slot repeat directly after the index", {"#K345\r\n"}, "K3=45");
    row("three echoes", {"#WA\r\n#WB\r\n#WC\r\n"}, "echo=ABC idle=0", unchanged, "'ABC'");
    // Even an empty echo resets the idle count and hands back a text for the box, here the empty
    // echo so far.
    row("echo without a character", {"#W\r\n"}, "idle=0", unchanged, "''");
    // The box receives the whole echo, not just what the last read added.
    row("echoes across reads", {"#WA\r\n", "#WB\r\n"}, "echo=AB idle=0", unchanged, "'AB'");
    row("text before and between records", {"noise#F5\r\nxx#L4\r\n"}, "tone=5 mode=4");
    // Each read is interpreted alone. "#F8" ends with its read and sets 8; the "00" that follows
    // has no # in front and is passed over.
    row("record cut by the read", {"#F8", "00\r\n"}, "tone=8");
    // The character after a CR is skipped as its LF without being looked at. Here it is the # of
    // "#L2", so the rest is plain text and the mode stays 0.
    row("CR without LF loses the next record's first character", {"#F800\r#L2\r\n"}, "tone=800");
    // "#W" and 125 x make 127 characters, the longest record taken without a CR. The next two are
    // skipped like a CR and LF, here "ab", so "#L3" is found. Of the long payload only the first x
    // is echoed.
    row("no CR: record of 127 characters, two dropped", {"#W" + QString(125, u'x') + "ab#L3"},
        "mode=3 echo=x idle=0", unchanged, "'x'");
    // The same length, but the two skipped characters are now "#L", and the 3 left over is no
    // record.
    row("no CR: dropped characters take the next record's start",
        {"#W" + QString(125, u'x') + "#L3"}, "echo=x idle=0", unchanged, "'x'");
    row("lower-case letter has no effect", {"#f800\r\n"}, "");
    // In "##L3" the second # is taken as the record's letter and "L3" as its payload, so the mode
    // does not change.
    row("T and unknown letters have no effect", {"#T ok\r\n#Z1\r\n#\r\n##L3\r\n"}, "");
    // The second record does take effect: it sets the tone back to 0, its start value, so nothing
    // is listed.
    row("payload that is no number reads 0", {"#F800\r\n", "#Fabc\r\n"}, "");
    row("text without a record", {"hello\r\n"}, "");
    row("QZ not at the start is no identification", {"xQZ10 v1.0 S/N : 1 \r\n"}, "");
    // The record behind the text shows which way the read was taken. An identification uses up the
    // whole read, so mode=3 proves that this one was searched for records.
    row("lower-case qz is no identification", {"qz10 v1.0 S/N : 1 #L3\r\n"}, "mode=3");
    // "DA" counts only as a model: two digits and a blank after it. A memory text whose reply
    // was cut at a read boundary must not replace the unit's identity.
    row("DATA is no identification", {"DATA #L3\r\n"}, "mode=3");
    row("TODAY cut to DAY is no identification", {"DAY 1 #L3\r\n"}, "mode=3");
    row("DA with one digit is no identification", {"DA1 v1.0 #L3\r\n"}, "mode=3");
    row("DA with a letter after the digit", {"DA1X v1.0 #L3\r\n"}, "mode=3");
    row("DA model without its blank", {"DA10v1.0 #L3\r\n"}, "mode=3");
    // The blank has not arrived, so the model is not accepted, and the text is not held over for
    // the next read.
    row("DA model ending the read", {"DA10"}, "");
    row("lower-case da is no identification", {"da10 v1.0 #L3\r\n"}, "mode=3");
    row("DA model not at the start", {" DA10 v1.0 #L3\r\n"}, "mode=3");
    // Only noise is skipped: a printable character after it is part of a text.
    row("letter between noise and QZ", {QChar(0xF0) + QString("xQZ10 v1.0 S/N : 1 #L3\r\n")},
        "mode=3");
    // The NUL is added as a QChar because inside a string literal it would end the text on
    // conversion to QString.
    row("noise in front of DATA", {QChar(0x00) + QString("DATA #L3\r\n")}, "mode=3");
    row("noise in front of a record", {QChar(0xF0) + QString("#L3\r\n")}, "mode=3");
    row("tone too large for a double saturates", {"#F1e999\r\n"},
        QString("tone=%1").arg(DBL_MAX, 0, 'g', 17));
    // A number that does not fit the 16-bit value keeps what the value held.
    row("output mode overflow", {"#L2\r\n", "#L40000\r\n"}, "mode=2");
    row("output mode overflow before any reply", {"#L-40000\r\n"}, "");
    row("reverse overflow", {"#N1\r\n", "#N1e9\r\n"}, "reverse=1");
    // 32767.5 rounds to 32768 and does not fit. The speed stays 20 and no box text is returned, so
    // the window keeps what it shows.
    row("speed overflow leaves the box", {"#O20\r\n", "#O32767.5\r\n"}, "speed=20");
    row("speed at the limit", {"#O-32768\r\n"}, "speed=-32768", "'-32768'");
    // A repeat interval is held as the unit reports it, 0 to 65535 seconds; a number outside
    // that keeps what the memory held.
    row("repeat above 32767", {"#K3 40000\r\n"}, "K3=40000");
    row("repeat at the unit's limit", {"#K4 65535\r\n"}, "K4=65535");
    row("repeat overflow", {"#K145\r\n", "#K1 70000\r\n"}, "K1=45");
    row("repeat just past the unit's limit", {"#K145\r\n", "#K1 65536\r\n"}, "K1=45");
    row("negative repeat", {"#K145\r\n", "#K1 -5\r\n"}, "K1=45");
    // The range applies to the rounded number: -0.4 becomes 0, which is allowed and replaces the
    // 45, whereas -5 is refused.
    row("repeat rounding to 0", {"#K145\r\n", "#K1 -0.4\r\n"}, "");
    // A value that does not fit costs only its own record; the reading goes on with the next one.
    row("a later record still applies after an overflow", {"#O99999\r\n#L4\r\n"}, "mode=4");
}

void TestReplies::records()
{
    QFETCH(QStringList, reads);
    QFETCH(QString, changes);
    QFETCH(QString, speedBox);
    QFETCH(QString, echoBox);
    Console console;
    console.receive(reads);
    QCOMPARE(console.changes(), changes);
    QCOMPARE(textOr(console.last.speedBox), speedBox);
    QCOMPARE(textOr(console.last.echoBox), echoBox);
    // None of these rows identifies a unit, so the device line must stay unset in each of them.
    QVERIFY(!console.last.deviceLine);
}

void TestReplies::identification_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("serial");

    QTest::newRow("DA10 example") << "DA10 v1.2 S/N : 50731 "
                                  << "DA10"
                                  << "1.2"
                                  << "50731";
    // The serial is kept as text. Read as a number, 0042 would lose its leading zeros.
    QTest::newRow("QZ line") << "QZ20 v2.05 S/N : 0042 \r\n"
                             << "QZ20"
                             << "2.05"
                             << "0042";
    QTest::newRow("serial ends the read") << "DA10 v1.2 S/N : 50731"
                                          << "DA10"
                                          << "1.2"
                                          << "50731";
    QTest::newRow("serial ends at CR") << "DA10 v1.2 S/N : 50731\r\n"
                                       << "DA10"
                                       << "1.2"
                                       << "50731";
    QTest::newRow("version ends at LF") << "DA10 v1.2\nS/N : 7\n"
                                        << "DA10"
                                        << "1.2"
                                        << "7";
    // The version and the serial are searched for separately, so their order in the line does not
    // matter.
    QTest::newRow("version ends the read") << "QZ10 S/N : 9 v3"
                                           << "QZ10"
                                           << "3"
                                           << "9";
    // The records behind the line are dropped with it; identification() expects "found" as the
    // only change.
    QTest::newRow("records after the line are not read") << "DA10 v1.2 S/N : 5 \r\n#L3\r\n#J1X\r\n"
                                                         << "DA10"
                                                         << "1.2"
                                                         << "5";
    // Without a v the version is taken from the very start up to the first blank, so it equals the
    // model.
    QTest::newRow("no v: version from the start") << "QZ20 1.0 S/N : 8 "
                                                  << "QZ20"
                                                  << "QZ20"
                                                  << "8";
    // The serial normally starts six places after the S of "S/N : ". Without S/N it starts at
    // index 5, which is the v here, and runs to the blank.
    QTest::newRow("no S/N: serial from the sixth character") << "QZ20 v3.1 x"
                                                             << "QZ20"
                                                             << "3.1"
                                                             << "v3.1";
    // The v that ends "dev" is found first and a blank follows it, so the version is empty and v2
    // is never reached.
    QTest::newRow("first v is used") << "QZ10 dev v2 S/N : 1 "
                                     << "QZ10"
                                     << ""
                                     << "1";
    QTest::newRow("any three characters after S/N") << "DA10 v1 S/N#:#77 "
                                                    << "DA10"
                                                    << "1"
                                                    << "77";
    // The serial would start beyond the end of the read; that gives an empty serial, and the unit
    // still counts as found.
    QTest::newRow("S/N at the end") << "DA10 v1 S/N"
                                    << "DA10"
                                    << "1"
                                    << "";
    QTest::newRow("two characters only") << "QZ"
                                         << "QZ"
                                         << "QZ"
                                         << "";
    QTest::newRow("the unit's own DA line") << "DA10 v1.23 S/N : 50731 "
                                            << "DA10"
                                            << "1.23"
                                            << "50731";
    QTest::newRow("DA model, other digits") << "DA07 v0.9 S/N : 3 "
                                            << "DA07"
                                            << "0.9"
                                            << "3";
    QTest::newRow("DA model and blank only") << "DA99 "
                                             << "DA99"
                                             << "DA99"
                                             << "";
    // QZ needs no digits after it, unlike DA, where "DA1X" is refused.
    QTest::newRow("QZ with any characters after it") << "QZX1 v1 S/N : 2 "
                                                     << "QZX1"
                                                     << "1"
                                                     << "2";
    // Bytes a unit or its adapter sends at reset, read together with the line.
    QTest::newRow("NUL in front") << QChar(0x00) + QString("DA10 v1.2 S/N : 50731 ") << "DA10"
                                  << "1.2"
                                  << "50731";
    QTest::newRow("F0 in front") << QChar(0xF0) + QString("DA10 v1.2 S/N : 50731 \r\n") << "DA10"
                                 << "1.2"
                                 << "50731";
    QTest::newRow("DEL in front") << QChar(0x7F) + QString("QZ20 v2.05 S/N : 0042 ") << "QZ20"
                                  << "2.05"
                                  << "0042";
    // A whole run of noise is skipped, line ends included, before the start of the line is judged.
    QTest::newRow("line end and noise in front")
        << "\r\n" + QString(QChar(0xFF)) + QChar(0x00) + "QZ20 v2.05 S/N : 0042 \r\n"
        << "QZ20"
        << "2.05"
        << "0042";
}

void TestReplies::identification()
{
    QFETCH(QString, read);
    QFETCH(QString, model);
    QFETCH(QString, version);
    QFETCH(QString, serial);
    Console console;
    console.receive({read});
    QCOMPARE(console.shared.deviceModel, model);
    QCOMPARE(console.shared.firmwareVersion, version);
    QCOMPARE(console.shared.serialText, serial);
    QCOMPARE(console.changes(), QString("found"));
    QCOMPARE(console.last.deviceLine,
             QString("Device : " + model + " (S/N " + serial + ")          FW : " + version +
                     "           Port : COM3"));
}

void TestReplies::secondIdentificationKeepsParameters()
{
    Console console;
    // Only the model, version and serial are replaced by the second identification; the mode and
    // speed set between the two survive.
    console.receive({"DA10 v1.2 S/N : 50731 ", "#L4\r\n#O30\r\n", "QZ11 v2.0 S/N : 1 "});
    QCOMPARE(console.shared.deviceModel, QString("QZ11"));
    QCOMPARE(console.shared.firmwareVersion, QString("2.0"));
    QCOMPARE(console.shared.serialText, QString("1"));
    QCOMPARE(console.changes(), QString("mode=4 speed=30 found"));
    QCOMPARE(*console.last.deviceLine,
             QString("Device : QZ11 (S/N 1)          FW : 2.0           Port : COM3"));
}

// The rows pin both edges of printable ASCII: 0x1F is noise and 0x20 is not, 0x7E is not and 0x7F
// is. The blank has to count as text, or " DA10 " would be skipped into an identification.
void TestReplies::lineNoise_data()
{
    QTest::addColumn<int>("character");
    QTest::addColumn<bool>("noise");

    QTest::newRow("NUL") << 0x00 << true;
    QTest::newRow("LF") << 0x0A << true;
    QTest::newRow("CR") << 0x0D << true;
    QTest::newRow("last control character") << 0x1F << true;
    QTest::newRow("blank") << 0x20 << false;
    QTest::newRow("#") << int('#') << false;
    QTest::newRow("Q") << int('Q') << false;
    QTest::newRow("tilde") << 0x7E << false;
    QTest::newRow("DEL") << 0x7F << true;
    QTest::newRow("first byte with the eighth bit") << 0x80 << true;
    QTest::newRow("F0") << 0xF0 << true;
    QTest::newRow("FF") << 0xFF << true;
}

void TestReplies::lineNoise()
{
    QFETCH(int, character);
    QFETCH(bool, noise);
    QCOMPARE(isLineNoise(QChar(character)), noise);
}

void TestReplies::echoCaret_data()
{
    QTest::addColumn<int>("echoBefore"); // characters of the echo before the reply
    QTest::addColumn<int>("caret");

    QTest::newRow("first character") << 0 << 1;
    QTest::newRow("999 characters: at the end") << 998 << 999;
    QTest::newRow("1000 characters: at the end") << 999 << 1000;
    // The caret follows the end of the echo up to 1000 and stays there, so 1001 characters still
    // give 1000.
    QTest::newRow("1001 characters: after the 1000th") << 1000 << 1000;
    QTest::newRow("1200 characters: after the 1000th") << 1199 << 1000;
}

void TestReplies::echoCaret()
{
    QFETCH(int, echoBefore);
    QFETCH(int, caret);
    Console console;
    // The echo is set directly, which spares sending a thousand records; the single "#WA" then
    // adds the character under test.
    console.shared.echoText = QString(echoBefore, u'x');
    console.receive({"#WA\r\n"});
    QCOMPARE(console.last.echoBox->size(), echoBefore + 1);
    QCOMPARE(console.last.echoCaret, std::optional<int>(caret));

    // A read without an echo returns no caret at all, although the echo text itself is still held.
    console.receive({"#L3\r\n"});
    QVERIFY(!console.last.echoCaret);
}

void TestReplies::echoBound_data()
{
    QTest::addColumn<int>("before"); // characters of the echo before the reply
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("added");
    QTest::addColumn<int>("dropped"); // oldest characters given up
    QTest::addColumn<int>("caret");

    QTest::newRow("first character") << 0 << "A"
                                     << "A" << 0 << 1;
    QTest::newRow("only the payload's first character") << 5 << "AB"
                                                        << "A" << 0 << 6;
    // An empty payload still yields a view: the same text, with the caret at its end.
    QTest::newRow("no character: the echo as it was") << 10 << ""
                                                      << "" << 0 << 10;
    QTest::newRow("reaching the bound") << 3999 << "A"
                                        << "A" << 0 << 1000;
    QTest::newRow("past the bound the oldest gives way") << 4000 << "A"
                                                         << "A" << 1 << 1000;
    // Nothing is added, so nothing has to give way: 4000 characters are within the bound.
    QTest::newRow("at the bound without a character") << 4000 << ""
                                                      << "" << 0 << 1000;
    // 4100 and the new character make 4101, so 101 are dropped from the front to leave 4000.
    QTest::newRow("an echo above the bound is cut to it") << 4100 << "A"
                                                          << "A" << 101 << 1000;
}

void TestReplies::echoBound()
{
    QFETCH(int, before);
    QFETCH(QString, payload);
    QFETCH(QString, added);
    QFETCH(int, dropped);
    QFETCH(int, caret);
    const QString echo = test::numberedText(before);
    const EchoView view = echoAfter(echo, payload);
    // What is dropped comes off the front, so the expected text is the old echo from that position
    // on, with the new character behind it.
    QCOMPARE(view.text, echo.mid(dropped) + added);
    QCOMPARE(view.caret, caret);
}

void TestReplies::initialDeviceLine()
{
    const QString line = initialDeviceLineText();
    // The length is 8 + 32 + 3 + 29 + 6: the three labels and the two runs of blanks between them.
    QCOMPARE(line.size(), 78);
    QCOMPARE(line, "Device :" + QString(32, u' ') + "S/N" + QString(29, u' ') + "Port :");
}

QTEST_GUILESS_MAIN(TestReplies)
#include "tst_replies.moc"
