// SPDX-License-Identifier: GPL-3.0-or-later
// qzsim's repeat timer on its own clock: which memories it keys when, a memory stored anew, the
// fall into silence and the way back, and deadlines that never lie in the past while nothing
// is due (the simulator would spin).
#include "application.h"
#include "options.h"

#include <QTest>

using namespace qzsim;

// Drives Application on a simulated clock, without an event loop or real waiting, and parses
// command lines in the test's own process. The repeat rows fill a DeviceMemory through memories(),
// hand it to an Application and let run() hop from deadline to deadline, which turns the echoes
// into strings such as "2 T" to compare. One test steps the clock by hand to see a new interval
// replace the old one. The option rows go through parseOptions() and check either memory 1 or the
// exit code of the refusal.
Q_DECLARE_METATYPE(DeviceMemory::Slot)
Q_DECLARE_METATYPE(BeaconOptions)

namespace {

constexpr qint64 Second = 1'000'000;

// Runs app from its power-up at 0 to endUs, always advancing at its next deadline as the
// simulator does, and returns when each message began to echo and what it keyed: "<s> TEXT".
QStringList run(Application &app, qint64 endUs)
{
    QStringList keyed;
    // One second before the power-up, so that even an echo at time 0 is more than half a second
    // later and opens a message.
    qint64 messageEnd = -Second;
    QString text;
    qint64 start = 0;
    const auto flush = [&] {
        if (!text.isEmpty())
            keyed << QStringLiteral("%1 %2").arg(double(start) / Second).arg(text.trimmed());
        text.clear();
    };
    app.powerUp(0);
    qint64 now = 0;
    // The bound ends the test even if the deadlines keep creeping forward without reaching endUs.
    for (int steps = 0; steps < 10000; ++steps) {
        for (const Output &echo : app.advance(now)) {
            // Characters of one message end a few milliseconds apart at this speed, while messages
            // lie about a second or more apart, so a gap of half a second separates them.
            if (echo.atUs > messageEnd + Second / 2) {
                flush();
                // The echo leaves only when its character has been keyed, so its own time would be
                // late: a "T" begun at 2 s echoes at 2.003 s. The time of the advance is the start
                // of the keying.
                start = now;
            }
            // An echo reads "#WT\r\n", so the character keyed is at index 2.
            text += QChar(echo.bytes.at(2));
            messageEnd = echo.atUs;
        }
        const std::optional<qint64> next = app.nextDeadline();
        // A deadline exactly at endUs is still run; only later ones end the loop.
        if (!next || *next > endUs)
            break;
        if (*next <= now) // all that was due has been keyed: the simulator would spin
            return {QStringLiteral("stuck at %1").arg(now)};
        now = *next;
    }
    // A message is otherwise closed by the next one's first echo, so the last needs closing here.
    flush();
    return keyed;
}

DeviceMemory memories(const QList<DeviceMemory::Slot> &stored)
{
    DeviceMemory memory;
    memory.speed = 1200; // a unit of 1 ms: "E" lasts 1 ms, "T" 3 ms
    // Memories are numbered from 1, so the first entry of the list becomes memory 1.
    for (int i = 0; i < stored.size(); ++i)
        memory.memories[i + 1] = stored[i];
    return memory;
}

} // namespace

class TestBeacon : public QObject {
    Q_OBJECT
private slots:
    void repeats_data();
    void repeats();
    void withoutBeaconNothingRepeats();
    void storedMemoryStartsItsIntervalAgain();
    void options_data();
    void options();
};

void TestBeacon::repeats_data()
{
    QTest::addColumn<QList<DeviceMemory::Slot>>("stored");
    QTest::addColumn<BeaconOptions>("options");
    QTest::addColumn<int>("speedup");
    QTest::addColumn<qint64>("endUs");
    QTest::addColumn<QStringList>("expected");
    // The -1 values switch off the fall into silence and the way back; the rows below that use
    // them give both times in milliseconds.
    const BeaconOptions on{true, -1, -1};
    // The end of a keying is 3 units (3 ms here) after its last character.
    QTest::newRow("its interval after the power-up, then after each end")
        << QList<DeviceMemory::Slot>{{"T", 2}} << on << 1 << 7 * Second
        << QStringList{"2 T", "4.006 T", "6.012 T"};
    QTest::newRow("the speedup shortens the intervals")
        << QList<DeviceMemory::Slot>{{"T", 20}} << on << 10 << 7 * Second
        << QStringList{"2 T", "4.0006 T", "6.0012 T"};
    QTest::newRow("no text, blanks or interval 0: never")
        << QList<DeviceMemory::Slot>{{"", 1}, {"   ", 1}, {"E", 0}} << on << 1 << 10 * Second
        << QStringList{};
    // E keys at 2 s, ends at 2.004 s (1 ms of tone and 3 ms of gap) and is due again at 4.004 s.
    // Its next turn, 6.008 s, and that of T, 6.006 s, lie past the end.
    QTest::newRow("two memories, each on its own interval")
        << QList<DeviceMemory::Slot>{{"E", 2}, {"T", 3}} << on << 1 << 6 * Second
        << QStringList{"2 E", "3 T", "4.004 E"};
    QTest::newRow("silent from the fall on, for good")
        << QList<DeviceMemory::Slot>{{"E", 1}} << BeaconOptions{true, 2500, -1} << 1 << 20 * Second
        << QStringList{"1 E", "2.004 E"};
    // Silence lasts from 2.5 s to 5.5 s. The turn due at 3.008 s is lost rather than made up, and
    // a full interval of 1 s starts at 5.5 s.
    QTest::newRow("back after the quiet spell, its interval after it")
        << QList<DeviceMemory::Slot>{{"E", 1}} << BeaconOptions{true, 2500, 3000} << 1 << 7 * Second
        << QStringList{"1 E", "2.004 E", "6.5 E"};
}

void TestBeacon::repeats()
{
    QFETCH(QList<DeviceMemory::Slot>, stored);
    QFETCH(BeaconOptions, options);
    QFETCH(int, speedup);
    QFETCH(qint64, endUs);
    QFETCH(QStringList, expected);
    DeviceMemory memory = memories(stored);
    Application app(memory, speedup, options);
    QCOMPARE(run(app, endUs), expected);
}

void TestBeacon::withoutBeaconNothingRepeats()
{
    DeviceMemory memory = memories({{"E", 1}});
    Application app(memory, 1, BeaconOptions{});
    QCOMPARE(run(app, 10 * Second), QStringList{});
}

void TestBeacon::storedMemoryStartsItsIntervalAgain()
{
    DeviceMemory memory = memories({{"E", 2}});
    Application app(memory, 1, BeaconOptions{true, -1, -1});
    app.powerUp(0);
    QVERIFY(app.advance(Second).isEmpty());
    // At 1 s memory 1 gets the text T and an interval of 5 s. The deadline moves from 2 s to 1 + 5
    // = 6 s, and the empty advance to 5 s shows that the old one is gone.
    QVERIFY(app.receive("C1 5 T\r\n", Second).isEmpty());
    QCOMPARE(app.nextDeadline(), 6 * Second);
    QVERIFY(app.advance(5 * Second).isEmpty());
    const QList<Output> keyed = app.advance(6 * Second);
    QCOMPARE(keyed.size(), 1);
    QCOMPARE(keyed[0].bytes, QByteArray("#WT\r\n"));
}

void TestBeacon::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("memory1"); // "<seconds>:<text>" of memory 1 when taken
    QTest::newRow("a beacon falling silent and back")
        << QStringList{"--beacon", "--fall-silent-after", "30", "--silent-for", "60"} << 0
        << "30:VVV DE QZ BEACON";
    QTest::newRow("a memory with blanks")
        << QStringList{"--memory", "1:45:CQ DE QZ"} << 0 << "45:CQ DE QZ";
    QTest::newRow("an empty memory") << QStringList{"--memory", "1:0:"} << 0 << "0:";
    QTest::newRow("memory 5") << QStringList{"--memory", "5:30:X"} << 2 << QString();
    // 65535 is the largest interval taken, so this is the first value refused.
    QTest::newRow("an interval past 65535")
        << QStringList{"--memory", "1:65536:X"} << 2 << QString();
    QTest::newRow("a text past 60 characters")
        << QStringList{"--memory", "1:30:" + QString(61, u'E')} << 2 << QString();
    QTest::newRow("no interval") << QStringList{"--memory", "1:X"} << 2 << QString();
    QTest::newRow("a silence without a fall") << QStringList{"--silent-for", "5"} << 2 << QString();
    QTest::newRow("a fall below 0") << QStringList{"--fall-silent-after", "-1"} << 2 << QString();
}

void TestBeacon::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, memory1);
    int code = -1;
    const std::optional<Options> parsed = parseOptions(QStringList{"qzsim"} + arguments, code);
    QCOMPARE(parsed.has_value(), exitCode == 0);
    if (!parsed) {
        // The code is compared only on a refusal, where parseOptions() has to set it; -1 would
        // show that it did not.
        QCOMPARE(code, exitCode);
        return;
    }
    DeviceMemory memory = DeviceMemory::defaults();
    // The parsed memories are laid over the defaults, so a memory that no option names keeps its
    // default content.
    for (const auto &[slot, stored] : parsed->memories)
        memory.memories[slot] = stored;
    QCOMPARE(QStringLiteral("%1:%2")
                 .arg(memory.memories[1].repeat)
                 .arg(QString::fromLatin1(memory.memories[1].text)),
             memory1);
}

QTEST_GUILESS_MAIN(TestBeacon)
#include "tst_beacon.moc"
