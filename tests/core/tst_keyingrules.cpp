// SPDX-License-Identifier: GPL-3.0-or-later
// The keying watch's plain rules: the state from its facts on a given clock, the silence bound
// from the memories, messages cut at idle gaps, and the log file's bound and rotation.
#include "protocol/morse.h"
#include "unit/keyinglog.h"
#include "unit/keyingrules.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;

// Drives the keying watch with fixed numbers in place of a real clock or unit. A state comes from
// a filled-in set of facts and a time in ms, a silence bound from the memories and a speed, and
// messages from timed character echoes fed to a splitter. The log tests write into a temporary
// folder and read the entries back through the log. Table tests pair a data slot with a checking
// slot, and the two must agree on the names and types of their columns. The tests share constants
// and helpers but no changing state, so they do not depend on their order.
Q_DECLARE_METATYPE(KeyingState)

namespace {

// Far enough from zero that even a day before it is positive, which leaves -1 free to mean "never"
// in the state table.
constexpr qint64 T0 = 1'800'000'000'000; // ms since the epoch: some time in 2027

QDateTime at(qint64 ms)
{
    // UTC keeps the times independent of the time zone of the machine that runs the tests.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Duration and serial are fixed, so two entries differ only in start and text. The rotation test
// relies on this: texts of equal length give log lines of equal length.
KeyedEntry entry(qint64 startMs, const QString &text)
{
    return {at(startMs), 1200, text, QStringLiteral("50731")};
}

} // namespace

// Qt Test finds the tests by their private slots: it calls x_data() first and then x() once for
// every row. A renamed slot needs its data slot renamed with it.
class TestKeyingRules : public QObject {
    Q_OBJECT
private slots:
    void state_data();
    void state();
    void silenceBound_data();
    void silenceBound();
    void splitting_data();
    void splitting();
    void aKeyerThatNeverPausesIsCutAtTheBound();
    void logKeepsEntriesAcrossAReopen();
    void logSince_data();
    void logSince();
    void logRotatesWithinItsBound();
    void logSkipsALineCutShort();
};

void TestKeyingRules::state_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("repeating"); // -1 not read yet, 0 none, 1 some
    QTest::addColumn<qint64>("boundMs");
    QTest::addColumn<qint64>("lastKeyedMs"); // -1: never
    QTest::addColumn<qint64>("presentSinceMs");
    QTest::addColumn<qint64>("nowMs");
    // An enum can be a column type only because of the metatype declaration at the top.
    QTest::addColumn<KeyingState>("expected");

    const qint64 bound = 60'000;
    // Presence is decided first: memories repeat and the last keying is one second old, yet the
    // unit is away.
    QTest::newRow("unplugged is away whatever it keyed")
        << false << 1 << bound << T0 << T0 << T0 + 1000 << KeyingState::Away;
    // With nothing set to repeat, silence is no fault. The bound is 0 here and a whole day has
    // passed.
    QTest::newRow("no memory repeats: idle, however long it is quiet")
        << true << 0 << qint64(0) << qint64(-1) << T0 << T0 + 86'400'000 << KeyingState::Idle;
    // The bound itself still counts as keying: exactly 60,000 ms have passed since the last
    // keying. The next row adds 1 ms and turns silent.
    QTest::newRow("keyed within the bound")
        << true << 1 << bound << T0 + 10'000 << T0 << T0 + 10'000 + bound << KeyingState::Keying;
    QTest::newRow("one ms past the bound is silent")
        << true << 1 << bound << T0 + 10'000 << T0 << T0 + 10'001 + bound << KeyingState::Silent;
    // Without a last keying the quiet time runs from presentSinceMs, with the same inclusive
    // limit.
    QTest::newRow("never keyed: the bound counts from the connect")
        << true << 1 << bound << qint64(-1) << T0 << T0 + bound << KeyingState::Keying;
    QTest::newRow("never keyed since the connect, past the bound")
        << true << 1 << bound << qint64(-1) << T0 << T0 + bound + 1 << KeyingState::Silent;
    // The quiet time runs from the later of last keying and connect. Counted from the last keying
    // alone, a day ago, the unit would be called silent one second after it came back.
    QTest::newRow("keyed long ago, before a reconnect: a bound's grace from the connect")
        << true << 1 << bound << T0 - 86'400'000 << T0 << T0 + 1000 << KeyingState::Keying;
    // A bound of 0 means that there is none, not that silence starts at once.
    QTest::newRow("memories not read yet and no bound: never silent")
        << true << -1 << qint64(0) << qint64(-1) << T0 << T0 + 86'400'000 << KeyingState::Keying;
    // Unread memories are not the same as memories without a repeat: those would give Idle, while
    // here the bound applies and the result is Silent.
    QTest::newRow("memories not read yet, a bound set: silent after it")
        << true << -1 << bound << T0 << T0 << T0 + bound + 1 << KeyingState::Silent;
}

void TestKeyingRules::state()
{
    QFETCH(bool, present);
    QFETCH(int, repeating);
    QFETCH(qint64, boundMs);
    QFETCH(qint64, lastKeyedMs);
    QFETCH(qint64, presentSinceMs);
    QFETCH(qint64, nowMs);
    QFETCH(KeyingState, expected);
    KeyingFacts facts;
    facts.present = present;
    // For -1 the fact stays unset, so "not read yet" reaches the rule as its own case and not as
    // false.
    if (repeating >= 0)
        facts.anyRepeating = repeating == 1;
    facts.boundMs = boundMs;
    if (lastKeyedMs >= 0)
        facts.lastKeyedMs = lastKeyedMs;
    facts.presentSinceMs = presentSinceMs;
    QCOMPARE(keyingState(facts, nowMs), expected);
}

void TestKeyingRules::silenceBound_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("repeats");
    QTest::addColumn<int>("wpm");
    QTest::addColumn<qint64>("expected");
    // "PARIS" is 43 units (50 with the word gap after it): 2580 ms at 20 wpm.
    const qint64 paris20 = 43 * 60;
    // In numbers: 30,000 + 2,580 + 10,000 + 3,258 = 45,838 ms. The tenth is taken from interval
    // and message together, not from the fixed 10 s.
    QTest::newRow("one memory: interval, message, 10 s and a tenth of both")
        << QStringList{"PARIS", "", "", ""} << QList<int>{30, 0, 0, 0} << 20
        << 30'000 + paris20 + 10'000 + (30'000 + paris20) / 10;
    // The two maxima are taken separately, so the bound covers a pairing that no single memory
    // has. "PARIS PARIS" is 43 + 7 + 43 = 93 units, or 5,580 ms, and the 300 s belong to "E". The
    // qint64 cast is needed because a value must have exactly its column's type.
    QTest::newRow("longest interval and longest message, from different memories")
        << QStringList{"PARIS PARIS", "E", "", ""} << QList<int>{10, 300, 0, 0} << 20
        << qint64(300'000 + (2 * 43 + 7) * 60 + 10'000 + (300'000 + (2 * 43 + 7) * 60) / 10);
    // A unit lasts 1200 / wpm ms, so 240 ms at 5 wpm against 60 ms at 20. The same text grows from
    // 2,580 to 10,320 ms.
    QTest::newRow("a slower knob makes the message longer")
        << QStringList{"PARIS", "", "", ""} << QList<int>{30, 0, 0, 0} << 5
        << qint64(30'000 + 43 * 240 + 10'000 + (30'000 + 43 * 240) / 10);
    // A speed of 0 must not reach the division. Taking the slowest speed gives the longest bound,
    // so an unknown speed does not raise a false silence.
    QTest::newRow("speed not reported: the slowest send speed, 5")
        << QStringList{"PARIS", "", "", ""} << QList<int>{30, 0, 0, 0} << 0
        << qint64(30'000 + 43 * 240 + 10'000 + (30'000 + 43 * 240) / 10);
    // A memory counts only with both an interval and a text that has more than blanks; the third
    // one fails on its three blanks. The result 0 is the "no bound" value of the state rule.
    QTest::newRow("text without an interval, interval without text: nothing repeats")
        << QStringList{"PARIS", "", "   ", ""} << QList<int>{0, 30, 30, 0} << 20 << qint64(0);
    QTest::newRow("the longest interval allowed")
        << QStringList{"E", "", "", ""} << QList<int>{65535, 0, 0, 0} << 20
        << qint64(65'535'000 + 60 + 10'000 + (65'535'000 + 60) / 10);
}

void TestKeyingRules::silenceBound()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, repeats);
    QFETCH(int, wpm);
    QFETCH(qint64, expected);
    BeaconMemories memories;
    // Every row must therefore give four texts and four intervals, unused ones as "" and 0.
    for (int i = 0; i < 4; ++i)
        memories[i] = {texts[i], repeats[i]};
    QCOMPARE(silenceBoundMs(memories, wpm), expected);
}

void TestKeyingRules::splitting_data()
{
    // Echoes as "<ms after T0>:<character>", keyed at 20 wpm (idle gap 1800 ms: 30 units of 60).
    QTest::addColumn<QStringList>("echoes");
    QTest::addColumn<qint64>("idleAt");
    QTest::addColumn<QStringList>("expected"); // "<start>+<duration> <text>"
    // E lasts 1 unit, T 3, V 9, a blank 1; 3 units stand between characters.
    QTest::newRow("one message, closed once idle")
        << QStringList{"540:V", "1260:V", "1980:V"} << qint64(3781) << QStringList{"0+1980 VVV"};
    QTest::newRow("still open at the idle gap itself")
        << QStringList{"540:V", "1260:V", "1980:V"} << qint64(3780) << QStringList{};
    // T lasts 180 ms, so the one ending at 2100 began at 1920, which is 1,860 ms after the E ended
    // and over the 1,800 allowed. That echo closes the first message; the idle call closes the
    // second.
    QTest::newRow("a gap longer than the idle gap starts a new message")
        << QStringList{"60:E", "2100:T", "2460:T"} << qint64(10'000)
        << QStringList{"0+60 E", "1920+540 TT"};
    // The blank ends at 300 and T starts at 480. E ended at 60, so 420 ms or 7 units lie between
    // the letters, far below the idle gap.
    QTest::newRow("a word gap stays inside the message")
        << QStringList{"60:E", "300: ", "660:T"} << qint64(10'000) << QStringList{"0+660 E T"};
    // Only the text is trimmed. Start and duration still cover the blanks: the first began at 0
    // and the last ended at 540.
    QTest::newRow("blanks at the ends are not part of the message")
        << QStringList{"60: ", "300:E", "540: "} << qint64(10'000) << QStringList{"0+540 E"};
    QTest::newRow("blanks alone are no message")
        << QStringList{"60: ", "300: "} << qint64(10'000) << QStringList{};
}

void TestKeyingRules::splitting()
{
    QFETCH(QStringList, echoes);
    QFETCH(qint64, idleAt);
    QFETCH(QStringList, expected);
    KeyingSplitter splitter;
    QStringList closed;
    // Both add() and idle() may hand back a finished message, so both results go through here.
    // Dropping the result of add() would lose a message closed by the next echo.
    const auto note = [&](const std::optional<KeyedEntry> &entry) {
        if (entry)
            closed << QStringLiteral("%1+%2 %3")
                          .arg(entry->start.toMSecsSinceEpoch() - T0)
                          .arg(entry->durationMs)
                          .arg(entry->text);
    };
    for (const QString &echo : echoes) {
        const qsizetype colon = echo.indexOf(u':');
        // The character is taken by position after the colon and not trimmed, since it may be a
        // blank.
        note(splitter.add(echo.at(colon + 1), T0 + echo.left(colon).toLongLong(), 20, "50731"));
    }
    note(splitter.idle(T0 + idleAt));
    QCOMPARE(closed, expected);
}

void TestKeyingRules::aKeyerThatNeverPausesIsCutAtTheBound()
{
    KeyingSplitter splitter;
    QList<KeyedEntry> closed;
    // An E of 60 ms plus a gap of 180 makes 240 ms a step, so no idle gap ever occurs and only the
    // length bound can cut. The one extra character leaves a third message open after two full
    // ones.
    for (int i = 0; i < KeyingSplitter::MaxEntryChars * 2 + 1; ++i)
        if (auto entry = splitter.add(u'E', T0 + i * 240, 20, "50731"))
            closed << *entry;
    QCOMPARE(closed.size(), 2);
    QCOMPARE(closed[0].text.size(), KeyingSplitter::MaxEntryChars);
    // The second message begins with the character at index MaxEntryChars. Its echo marks the end,
    // so the start lies one E, 60 ms, earlier.
    QCOMPARE(closed[1].start, at(T0 + KeyingSplitter::MaxEntryChars * 240 - 60));
    QVERIFY(splitter.open());
}

void TestKeyingRules::logKeepsEntriesAcrossAReopen()
{
    QTemporaryDir dir;
    // The keying folder does not exist in the fresh temporary folder, so the log has to create it.
    const QString path = dir.filePath(QStringLiteral("keying/unit-3.log"));
    {
        KeyingLog log(path);
        QVERIFY2(log.append(entry(T0, "VVV DE QZ")), qPrintable(log.error()));
        // Quotes and letters outside ASCII check that the line format escapes and encodes text
        // without loss.
        QVERIFY(log.append(entry(T0 + 60'000, QStringLiteral("CQ \"TEST\" ÄÖ"))));
    }
    // A new object has nothing in memory, so what it returns must come from the disk.
    KeyingLog reopened(path);
    QCOMPARE(reopened.entries({}),
             (QList<KeyedEntry>{entry(T0, "VVV DE QZ"),
                                entry(T0 + 60'000, QStringLiteral("CQ \"TEST\" ÄÖ"))}));
    QCOMPARE(reopened.last(), entry(T0 + 60'000, QStringLiteral("CQ \"TEST\" ÄÖ")));
}

void TestKeyingRules::logSince_data()
{
    QTest::addColumn<qint64>("sinceMs"); // after T0; -1: no since
    QTest::addColumn<int>("max");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("more");
    QTest::newRow("all") << qint64(-1) << KeyingLog::MaxRead << QStringList{"A", "B", "C"} << false;
    // The since time is exclusive: an entry that starts exactly then is left out. A reader can
    // pass the start of the last entry it got and not see it twice.
    QTest::newRow("after the first start")
        << qint64(0) << KeyingLog::MaxRead << QStringList{"B", "C"} << false;
    QTest::newRow("between two starts")
        << qint64(1500) << KeyingLog::MaxRead << QStringList{"C"} << false;
    QTest::newRow("after the last") << qint64(2000) << KeyingLog::MaxRead << QStringList{} << false;
    // When the limit cuts the list, the oldest entries come first and the flag reports more, so a
    // reader can go on from B without a hole.
    QTest::newRow("the oldest first, the rest for the next read")
        << qint64(-1) << 2 << QStringList{"A", "B"} << true;
}

void TestKeyingRules::logSince()
{
    QFETCH(qint64, sinceMs);
    QFETCH(int, max);
    QFETCH(QStringList, expected);
    QFETCH(bool, more);
    QTemporaryDir dir;
    KeyingLog log(dir.filePath(QStringLiteral("unit.log")));
    for (int i = 0; i < 3; ++i)
        QVERIFY(log.append(entry(T0 + i * 1000, QString(QChar(u'A' + i)))));
    // Starts as the opposite of the expected value, so the test fails if entries() does not write
    // the flag, even where false is expected.
    bool left = !more;
    QStringList texts;
    for (const KeyedEntry &e :
         log.entries(sinceMs < 0 ? QDateTime() : at(T0 + sinceMs), max, &left))
        texts << e.text;
    QCOMPARE(texts, expected);
    QCOMPARE(left, more);
}

void TestKeyingRules::logRotatesWithinItsBound()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unit.log"));
    // The 1 is for the line end. The number is padded to three digits, so all lines have this
    // length and the bound holds exactly ten.
    const qint64 lineBytes = keyedEntryLine(entry(T0, "MSG 000")).size() + 1;
    KeyingLog log(path, 10 * lineBytes);
    for (int i = 0; i < 35; ++i)
        QVERIFY(
            log.append(entry(T0 + i * 1000, QStringLiteral("MSG %1").arg(i, 3, 10, QChar(u'0')))));
    QVERIFY(QFileInfo(path).size() <= 10 * lineBytes);
    QVERIFY(QFileInfo(path + ".1").size() <= 10 * lineBytes);
    QVERIFY(!QFile::exists(path + ".2"));
    // The newest entries are kept, in order, across both files.
    const QList<KeyedEntry> kept = log.entries({});
    // The 35 entries fill files of ten: 0 to 9 and 10 to 19 are gone, 20 to 29 are in the ".1"
    // file, and 30 to 34 in the current one. That leaves 10 + 5 = 15.
    QCOMPARE(kept.size(), 15);
    QCOMPARE(kept.first().text, QStringLiteral("MSG 020"));
    QCOMPARE(kept.last().text, QStringLiteral("MSG 034"));
    QCOMPARE(log.last()->text, QStringLiteral("MSG 034"));
}

void TestKeyingRules::logSkipsALineCutShort()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unit.log"));
    KeyingLog log(path);
    QVERIFY(log.append(entry(T0, "FIRST")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    // The fragment has no line end, so an entry put straight behind it would share its line and be
    // lost too. The test expects only the cut entry to go missing.
    file.write(keyedEntryLine(entry(T0 + 1000, "CUT")).left(30)); // power lost mid-write
    // QFile buffers writes. Closing puts the fragment on disk before the log appends behind it.
    file.close();
    QVERIFY(log.append(entry(T0 + 2000, "AFTER")));
    QStringList texts;
    for (const KeyedEntry &e : log.entries({}))
        texts << e.text;
    QCOMPARE(texts, (QStringList{"FIRST", "AFTER"}));
}

// Gives the tests a QCoreApplication without a GUI. The moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestKeyingRules)
#include "tst_keyingrules.moc"
