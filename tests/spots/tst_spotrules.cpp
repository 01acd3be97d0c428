// SPDX-License-Identifier: GPL-3.0-or-later
// The spots' plain rules: the spot line, the call a spot counts for, the call in a beacon's
// memories, the on-air state and the options.
#include "beaconcall.h"
#include "onair.h"
#include "spotline.h"
#include "spotsoptions.h"

#include <QTest>

using namespace vesk;
using namespace vesk::spots;

namespace {

// A spot as one line of text, for comparing.
QString described(const std::optional<Spot> &spot)
{
    // A refused line becomes the word "none", so accepted and refused lines go through the same
    // text comparison and a failure prints the whole spot.
    if (!spot)
        return QStringLiteral("none");
    // The number formats matter to the expected texts: 7025 kHz prints as 7025.0, and the time is
    // a number padded to four digits, so 3 prints as 0003. The type stands in brackets so that an
    // empty one still shows, as [].
    return QStringLiteral("%1 %2 %3 %4 %5dB %6wpm [%7] %8")
        .arg(spot->spotter)
        .arg(spot->kHz, 0, 'f', 1)
        .arg(spot->call, spot->mode)
        .arg(spot->snrDb)
        .arg(spot->wpm)
        .arg(spot->type)
        .arg(spot->hhmm, 4, 10, QLatin1Char('0'));
}

// Lets a test row name just the memories it needs; the rest are filled in as empty texts that do
// not repeat.
BeaconMemories memories(const QStringList &texts, const QList<int> &repeats)
{
    BeaconMemories out;
    // value() gives an empty string or 0 past the end of a list, where operator[] would be out of
    // range. One text and one repeat are enough.
    for (int i = 0; i < 4; ++i)
        out[i] = {texts.value(i), repeats.value(i)};
    return out;
}

} // namespace

// Qt Test pairs the slots by name: X_data() runs first and fills the table, then X() runs once for
// each row. Renaming one of a pair without the other breaks the link. The slots share no state, so
// their order is free.
class TestSpotRules : public QObject {
    Q_OBJECT
private slots:
    void spotLine_data();
    void spotLine();
    // Has no table, because its line is built from MaxSpotLineBytes and must follow that bound
    // when it changes.
    void overlongLineIsNoSpot();
    void sameCall_data();
    void sameCall();
    void callInMemories_data();
    void callInMemories();
    void givenCallComesFirst();
    void onAirState_data();
    void onAirState();
    void options_data();
    void options();
};

// An accepted row gives the text described() makes of the spot, a refused row "none". The refused
// rows from the busted calls on mostly differ from a good line in one field, so they show which
// check refuses them.
void TestSpotRules::spotLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("spot");
    // The skimmer's mark "-#" and the colon come off the spotter, but the "-2" before them is part
    // of it and stays.
    QTest::newRow("a skimmer's beacon spot")
        << QByteArray(
               "DX de KM3T-2-#:  28263.9  AB8Z/B       CW    15 dB  18 WPM  BEACON     2259Z")
        << "KM3T-2 28263.9 AB8Z/B CW 15dB 18wpm [BEACON] 2259";
    QTest::newRow("with its line end")
        << QByteArray(
               "DX de KM3T-2-#:  28263.9  AB8Z/B       CW    15 dB  18 WPM  BEACON     2259Z\r\n")
        << "KM3T-2 28263.9 AB8Z/B CW 15dB 18wpm [BEACON] 2259";
    // The columns are also closer together here: fields are told apart by spaces, not by their
    // position in the line.
    QTest::newRow("bells at the end, a line end the other way round")
        << QByteArray("\rDX de KM3T-2-#:  28263.9  AB8Z/B  CW  15 dB  18 WPM  BEACON  2259Z\a\a\n")
        << "KM3T-2 28263.9 AB8Z/B CW 15dB 18wpm [BEACON] 2259";
    // The type is what stands between WPM and the time, with its inner space kept, so it can't be
    // read as a single word.
    QTest::newRow("an NCDXF beacon: a type of two words")
        << QByteArray(
               "DX de DK8NE-#:   14100.0  4X6TU        CW    22 dB  22 WPM  NCDXF B    0003Z")
        << "DK8NE 14100.0 4X6TU CW 22dB 22wpm [NCDXF B] 0003";
    QTest::newRow("a CQ, a negative report, a whole kHz")
        << QByteArray("DX de W3OA-#:     7025  QZ1XYZ       CW    -3 dB  30 WPM  CQ         1200Z")
        << "W3OA 7025.0 QZ1XYZ CW -3dB 30wpm [CQ] 1200";
    // The type may be missing, and 2359 is the last time of day that is taken; the row for hour 24
    // is its counterpart.
    QTest::newRow("no type") << QByteArray("DX de OH6BG-#: 3525.1 G4ABC CW 9 dB 25 WPM 2359Z")
                             << "OH6BG 3525.1 G4ABC CW 9dB 25wpm [] 2359";
    QTest::newRow("a person's spot: no signal report")
        << QByteArray("DX de G4ABC:     14025.0  QZ1XYZ/B     heard here 559           1200Z")
        << "none";
    QTest::newRow("the banner") << QByteArray("Welcome to the node, please enter your call:")
                                << "none";
    QTest::newRow("an announcement")
        << QByteArray("To ALL de KM3T: contest this weekend, 28 MHz open") << "none";
    // ABZ/B has letters and a suffix in the right places, but a call needs a digit.
    QTest::newRow("a busted call: no digit")
        << QByteArray(
               "DX de KM3T-2-#:  28263.9  ABZ/B        CW    15 dB  18 WPM  BEACON     2259Z")
        << "none";
    QTest::newRow("a busted call: a stray character")
        << QByteArray(
               "DX de KM3T-2-#:  28263.9  AB8Z*B       CW    15 dB  18 WPM  BEACON     2259Z")
        << "none";
    // Small letters are refused in a spot, though sameCall() ignores case and the options take a
    // call in small letters and turn it into capitals.
    QTest::newRow("a call in small letters")
        << QByteArray(
               "DX de KM3T-2-#:  28263.9  ab8z/b       CW    15 dB  18 WPM  BEACON     2259Z")
        << "none";
    QTest::newRow("a comma for the point")
        << QByteArray(
               "DX de KM3T-2-#:  28263,9  AB8Z/B       CW    15 dB  18 WPM  BEACON     2259Z")
        << "none";
    // 0.0 is a well-formed number, so this needs a check of the value besides the one of the form.
    QTest::newRow("a frequency of 0")
        << QByteArray("DX de KM3T-2-#:  0.0  AB8Z/B       CW    15 dB  18 WPM  BEACON     2259Z")
        << "none";
    QTest::newRow("a report of three digits")
        << QByteArray(
               "DX de KM3T-2-#:  28263.9  AB8Z/B       CW   150 dB  18 WPM  BEACON     2259Z")
        << "none";
    QTest::newRow("a speed of 0")
        << QByteArray(
               "DX de KM3T-2-#:  28263.9  AB8Z/B       CW    15 dB   0 WPM  BEACON     2259Z")
        << "none";
    // The unit is part of the form: a speed in BPS is not taken as one in WPM.
    QTest::newRow("an RTTY spot in BPS")
        << QByteArray(
               "DX de KM3T-2-#:  14080.0  AB8Z         RTTY  15 dB  45 BPS  CQ         2259Z")
        << "none";
    QTest::newRow("hour 24") << QByteArray(
                                    "DX de KM3T-2-#:  28263.9  AB8Z/B  CW  15 dB  18 WPM  2400Z")
                             << "none";
    // Unlike the type, the time is required; BEACON at the end does not stand in for it.
    QTest::newRow("no time")
        << QByteArray("DX de KM3T-2-#:  28263.9  AB8Z/B       CW    15 dB  18 WPM  BEACON")
        << "none";
    QTest::newRow("a spotter that is no callsign")
        << QByteArray(
               "DX de <script>:  28263.9  AB8Z/B       CW    15 dB  18 WPM  BEACON     2259Z")
        << "none";
    // The literal is split after \x84 because a hex escape takes in all the hex digits that
    // follow: joined up, the C of "CON" would become part of it.
    QTest::newRow("bytes above ASCII in the type")
        << QByteArray("DX de KM3T-2-#:  28263.9  AB8Z/B       CW    15 dB  18 WPM  B\xc3\x84"
                      "CON 2259Z")
        << "none";
    QTest::newRow("a NUL in the call")
        << QByteArray("DX de KM3T-2-#:  28263.9  AB8\0Z/B  CW  15 dB  18 WPM  BEACON  2259Z", 66)
        << "none";
}

void TestSpotRules::spotLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, spot);
    QCOMPARE(described(parseSpotLine(line)), spot);
}

// Checks both sides of the length bound with lines that differ by one space, so that nothing but
// the length can decide.
void TestSpotRules::overlongLineIsNoSpot()
{
    const QByteArray spot =
        "DX de KM3T-2-#:  28263.9  AB8Z/B       CW    15 dB  18 WPM  BEACON     2259Z";
    // Takes the five characters "2259Z" off, pads with spaces and puts them back, which gives
    // exactly MaxSpotLineBytes. The padding lies before the time, where extra spaces are allowed,
    // so the line stays a good spot.
    const QByteArray padded =
        spot.left(spot.size() - 5) + QByteArray(MaxSpotLineBytes - spot.size(), ' ') + "2259Z";
    // Guards the two checks below: if the bound fell under the length of the plain spot, the
    // padding would be empty and the line would no longer sit on the bound.
    QCOMPARE(padded.size(), MaxSpotLineBytes);
    QVERIFY(parseSpotLine(padded));
    // Six characters replace five, so this line is one byte over the bound.
    QVERIFY(!parseSpotLine(padded.left(padded.size() - 5) + " 2259Z"));
}

void TestSpotRules::sameCall_data()
{
    QTest::addColumn<QString>("spotted");
    QTest::addColumn<QString>("beacon");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << "QZ1XYZ/B"
                           << "QZ1XYZ/B" << true;
    QTest::newRow("case") << "QZ1XYZ/B"
                          << "qz1xyz/b" << true;
    // A missing /B on either side still matches, as this row and the next show; other suffixes and
    // prefixes make a different call.
    QTest::newRow("the spot without /B") << "QZ1XYZ"
                                         << "QZ1XYZ/B" << true;
    QTest::newRow("the beacon without /B") << "QZ1XYZ/B"
                                           << "QZ1XYZ" << true;
    QTest::newRow("another suffix") << "QZ1XYZ/P"
                                    << "QZ1XYZ" << false;
    QTest::newRow("a prefix") << "EA8/QZ1XYZ"
                              << "QZ1XYZ" << false;
    QTest::newRow("one letter more") << "QZ1XYZA"
                                     << "QZ1XYZ" << false;
    // One /B comes off and leaves QZ1XYZ/B, which is still not QZ1XYZ.
    QTest::newRow("/B twice is not taken off twice") << "QZ1XYZ/B/B"
                                                     << "QZ1XYZ" << false;
    // A beacon whose call is not known must match no spot at all.
    QTest::newRow("no beacon call") << "QZ1XYZ"
                                    << "" << false;
}

void TestSpotRules::sameCall()
{
    QFETCH(QString, spotted);
    QFETCH(QString, beacon);
    QFETCH(bool, same);
    // The qualifier is needed: inside the class the plain name means this test slot, which hides
    // the function of the same name. The same goes for callInMemories and onAirState below.
    QCOMPARE(spots::sameCall(spotted, beacon), same);
}

void TestSpotRules::callInMemories_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("repeats");
    QTest::addColumn<QString>("call");
    QTest::newRow("the beacon's message")
        << QStringList{"VVV DE QZ1XYZ/B"} << QList<int>{20} << "QZ1XYZ/B";
    // The word straight after DE is taken and put in capitals; the repeated call behind it changes
    // nothing.
    QTest::newRow("de in small letters, the call too")
        << QStringList{"vvv de qz1xyz/b qz1xyz/b"} << QList<int>{20} << "QZ1XYZ/B";
    // A repeat of 0 means the memory does not repeat. The second memory, at 30, wins although the
    // first holds a call too, so the search can't simply stop at the first DE.
    QTest::newRow("a repeating memory before an earlier one")
        << QStringList{"CQ DE QZ9AAA", "VVV DE QZ1XYZ/B"} << QList<int>{0, 30} << "QZ1XYZ/B";
    // With no repeating memory to go by, the order decides: TEST has no DE, so the second memory
    // gives the call, without the K after it.
    QTest::newRow("none repeats: the first that has one")
        << QStringList{"TEST", "CQ DE QZ9AAA K"} << QList<int>{0, 0} << "QZ9AAA";
    QTest::newRow("DE at the end") << QStringList{"VVV DE"} << QList<int>{20} << "";
    QTest::newRow("DE inside a word is no DE")
        << QStringList{"MODE QZ1XYZ"} << QList<int>{20} << "";
    // The search does not go on past the word after DE, even though a good call follows BEACON.
    QTest::newRow("what follows DE is no callsign")
        << QStringList{"VVV DE BEACON QZ1XYZ"} << QList<int>{20} << "";
    QTest::newRow("none at all") << QStringList{} << QList<int>{} << "";
}

void TestSpotRules::callInMemories()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, repeats);
    QFETCH(QString, call);
    QCOMPARE(spots::callInMemories(memories(texts, repeats)), call);
}

// Follows the order of sources for one beacon: a call given for its serial, then its memories,
// then none.
void TestSpotRules::givenCallComesFirst()
{
    const BeaconMemories keyed = memories({"VVV DE QZ1XYZ/B"}, {20});
    const QMap<QString, QString> given{{"50731", "QZ2ABC"}};
    // The spaces around the serial are ignored in the lookup. The extra parentheses keep the
    // commas within the braces from splitting the macro's arguments.
    QCOMPARE(beaconCallOf(given, " 50731 ", keyed), (BeaconCall{"QZ2ABC", CallSource::Option}));
    // 50732 has no entry in the map, so the call falls back to the memories, and the source says
    // so.
    QCOMPARE(beaconCallOf(given, "50732", keyed), (BeaconCall{"QZ1XYZ/B", CallSource::Memories}));
    QCOMPARE(beaconCallOf(given, "", {}), BeaconCall{});
}

void TestSpotRules::onAirState_data()
{
    // Times in s; the bound is 100 s; now is 1000 s.
    QTest::addColumn<bool>("call");
    QTest::addColumn<int>("feedUpSince"); // -1: the feed is down
    QTest::addColumn<int>("keyingSince"); // -1: not keying
    QTest::addColumn<int>("lastHeard");   // -1: never
    QTest::addColumn<QString>("state");
    QTest::newRow("spotted within the bound") << true << 0 << 0 << 950 << "heard";
    // The bound itself still counts as heard: 1000 - 900 is exactly 100 s. One second more, in the
    // row with 899, gives unheard.
    QTest::newRow("spotted the bound ago") << true << 0 << 0 << 900 << "heard";
    // A recent spot is proof by itself, so it outranks a feed that is down now, and in the next
    // row a beacon that has stopped keying.
    QTest::newRow("spotted, the feed gone since") << true << -1 << 0 << 950 << "heard";
    QTest::newRow("spotted, not keying since") << true << 0 << -1 << 950 << "heard";
    QTest::newRow("the last spot just over the bound ago") << true << 0 << 0 << 899 << "unheard";
    QTest::newRow("never spotted") << true << 0 << 0 << -1 << "unheard";
    // Silence means something only after the feed has been up for the whole bound: 1000 - 901 is
    // 99 s, so unknown. At 900, in the next row, it is 100 s and unheard.
    QTest::newRow("the feed up for less than the bound") << true << 901 << 0 << -1 << "unknown";
    QTest::newRow("the feed up for the bound") << true << 900 << 0 << -1 << "unheard";
    // The keying has to run the bound as well: the last spot is 200 s old, but the beacon has been
    // keying for just 50 s.
    QTest::newRow("keying for less than the bound") << true << 0 << 950 << 800 << "unknown";
    QTest::newRow("not keying") << true << 0 << -1 << 800 << "unknown";
    QTest::newRow("no feed") << true << -1 << 0 << -1 << "unknown";
    // The call is asked for before the spots: the same times with a call give heard in the first
    // row.
    QTest::newRow("no call: its old spot says nothing") << false << 0 << 0 << 950 << "unknown";
}

void TestSpotRules::onAirState()
{
    QFETCH(bool, call);
    QFETCH(int, feedUpSince);
    QFETCH(int, keyingSince);
    QFETCH(int, lastHeard);
    QFETCH(QString, state);
    // Turns the table's seconds into optional milliseconds. A negative number becomes no value,
    // while 0 stays a real time, so a test for zero would not do here.
    const auto ms = [](int s) { return s < 0 ? std::nullopt : std::optional<qint64>(s * 1000LL); };
    const OnAirFacts facts{call, ms(feedUpSince), ms(keyingSince), ms(lastHeard), 100 * 1000};
    QCOMPARE(onAirStateName(spots::onAirState(facts, 1000 * 1000)), state);
}

void TestSpotRules::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("outcome"); // host:port login calls after, or the message
    // Shows the defaults: port 7000, no login (printed as -), no calls and 3600 s.
    QTest::newRow("the default port") << QStringList{"--spots", "telnet.reversebeacon.net"}
                                      << "telnet.reversebeacon.net:7000 - {} 3600";
    // The brackets keep the colons of an IPv6 address apart from the one before the port, and they
    // come off the host. --beacon-call may be given more than once and adds up.
    QTest::newRow("everything") << QStringList{"--spots",         "[::1]:7300",
                                               "--spots-login",   "qz1xyz",
                                               "--beacon-call",   "50731=qz1xyz/b",
                                               "--beacon-call",   "50732=QZ2ABC",
                                               "--unheard-after", "600"}
                                << "::1:7300 QZ1XYZ {50731=QZ1XYZ/B 50732=QZ2ABC} 600";
    QTest::newRow("port 0") << QStringList{"--spots", "node.example:0"}
                            << "--spots node.example:0: give HOST[:PORT], as "
                               "telnet.reversebeacon.net:7000";
    QTest::newRow("a URL") << QStringList{"--spots", "telnet://node.example"}
                           << "--spots telnet://node.example: give HOST[:PORT], as "
                              "telnet.reversebeacon.net:7000";
    // The line break would split the login into two lines if it were sent to the node. The message
    // repeats the value unchanged.
    QTest::newRow("a login that is no callsign")
        << QStringList{"--spots", "node.example", "--spots-login", "QZ1XYZ\r\nSET/ANN"}
        << "--spots-login QZ1XYZ\r\nSET/ANN: give your callsign, as QZ1XYZ";
    // The login is good in itself. That the feed is missing can be told only after the last
    // option, since --spots may come later, so this is left to finishSpotsOptions().
    QTest::newRow("a login without a feed")
        << QStringList{"--spots-login", "QZ1XYZ"} << "--spots-login goes with --spots";
    QTest::newRow("a beacon call without its serial")
        << QStringList{"--beacon-call", "QZ1XYZ"}
        << "--beacon-call QZ1XYZ: give SERIAL=CALL, as 50731=QZ1XYZ/B (the serial number as "
           "vesk-cli info shows it)";
    QTest::newRow("a beacon call that is no callsign")
        << QStringList{"--beacon-call", "50731=BEACON"}
        << "--beacon-call 50731=BEACON: give SERIAL=CALL, as 50731=QZ1XYZ/B (the serial number "
           "as vesk-cli info shows it)";
    // The upper bound of 604800 s is seven days.
    QTest::newRow("unheard after 0") << QStringList{"--unheard-after", "0"}
                                     << "--unheard-after 0: give whole seconds from 1 to 604800";
    QTest::newRow("unheard after a fraction")
        << QStringList{"--unheard-after", "1.5"}
        << "--unheard-after 1.5: give whole seconds from 1 to 604800";
}

void TestSpotRules::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, outcome);
    SpotsOptions options;
    QString why;
    // Takes the arguments in pairs of name and value and stops at the first message. Testing i + 1
    // keeps a name without a value from being read past the end of the list.
    for (qsizetype i = 0; i + 1 < arguments.size() && why.isEmpty(); i += 2) {
        QVERIFY(isSpotsOption(arguments[i]));
        why = applySpotsOption(options, arguments[i], arguments[i + 1]);
    }
    // Runs only when the options were good one by one; otherwise it could replace the message of
    // the first bad one.
    if (why.isEmpty())
        why = finishSpotsOptions(options);
    // An empty message means success, and why is then reused for a description of the options, so
    // that one column can hold either outcome.
    if (why.isEmpty()) {
        QStringList calls;
        for (auto it = options.calls.cbegin(); it != options.calls.cend(); ++it)
            calls << it.key() + u'=' + it.value();
        why = QStringLiteral("%1:%2 %3 {%4} %5")
                  .arg(options.host)
                  .arg(options.port)
                  .arg(options.login.isEmpty() ? QStringLiteral("-") : options.login,
                       calls.join(u' '))
                  .arg(options.unheardAfterMs / 1000);
    }
    QCOMPARE(why, outcome);
}

// No application object is made, so what is tested here must do without an event loop. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_APPLESS_MAIN(TestSpotRules)
#include "tst_spotrules.moc"
