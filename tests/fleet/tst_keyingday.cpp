// SPDX-License-Identifier: GPL-3.0-or-later
// A unit's keyed minutes of the last day: spans marked minute by minute within the window, the
// window sliding with the clock either way, the bytes as the day payload carries them, and the
// window filled from a keying log read page by page.
#include "keyingday.h"

#include <QTest>

using namespace vesk::fleet;
using vesk::KeyedEntry;
using Minutes = QList<int>;

namespace {

qint64 at(const char *time)
{
    return QDateTime::fromString(QString::fromLatin1(time), Qt::ISODate).toMSecsSinceEpoch();
}

Minutes keyedOf(const KeyingDay &day)
{
    Minutes keyed;
    for (int i = 0; i < KeyingDay::Minutes; ++i)
        if (day.keyed(i))
            keyed.append(i);
    return keyed;
}

KeyedEntry entry(qint64 startMs, qint64 ms, const QString &serial = QStringLiteral("50731"))
{
    return {QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC), ms, QStringLiteral("E"), serial};
}

} // namespace

class TestKeyingDay : public QObject {
    Q_OBJECT
private slots:
    void marksTheMinutesOfASpan_data();
    void marksTheMinutesOfASpan();
    void slidesWithTheClock_data();
    void slidesWithTheClock();
    void bytesPutMinuteZeroInTheLowBit();
    void fillsFromTheLogPageByPage();
    void aLogThatNeverEndsIsReadABoundedNumberOfPages();
};

// The window at 10:00:30 ends at 10:01: minute 1439 is 10:00, minute 0 is 10:01 the day before.
void TestKeyingDay::marksTheMinutesOfASpan_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<Minutes>("keyed");
    QTest::newRow("within the minute now running")
        << at("2027-01-01T10:00:05Z") << qint64(4000) << Minutes{1439};
    QTest::newRow("over a minute's end")
        << at("2027-01-01T09:58:50Z") << qint64(15000) << Minutes{1437, 1438};
    QTest::newRow("ending as a minute begins")
        << at("2027-01-01T09:58:30Z") << qint64(30000) << Minutes{1437};
    QTest::newRow("of no length") << at("2027-01-01T09:00:00Z") << qint64(0) << Minutes{1379};
    QTest::newRow("in the oldest minute") << at("2026-12-31T10:01:59Z") << qint64(0) << Minutes{0};
    QTest::newRow("older than the window") << at("2026-12-31T10:00:59Z") << qint64(0) << Minutes{};
    QTest::newRow("across the window's start")
        << at("2026-12-31T09:59:00Z") << qint64(3 * 60000 + 1000) << Minutes{0, 1};
    QTest::newRow("after the window") << at("2027-01-01T10:01:00Z") << qint64(1000) << Minutes{};
    QTest::newRow("into the future")
        << at("2027-01-01T09:59:30Z") << qint64(5 * 60000) << Minutes{1438, 1439};
}

void TestKeyingDay::marksTheMinutesOfASpan()
{
    QFETCH(qint64, start);
    QFETCH(qint64, ms);
    QFETCH(Minutes, keyed);
    KeyingDay day(at("2027-01-01T10:00:30Z"));
    QCOMPARE(day.toMs(), at("2027-01-01T10:01:00Z"));
    day.mark(start, ms);
    QCOMPARE(keyedOf(day), keyed);
}

// Marks at 23:58 and 00:02 of a window at 00:02:10 (ending 00:03), then the clock goes to now.
void TestKeyingDay::slidesWithTheClock_data()
{
    QTest::addColumn<qint64>("now");
    QTest::addColumn<Minutes>("keyed");
    QTest::newRow("the same minute") << at("2027-01-01T00:02:59Z") << Minutes{1435, 1439};
    QTest::newRow("a minute on") << at("2027-01-01T00:03:00Z") << Minutes{1434, 1438};
    QTest::newRow("an hour on") << at("2027-01-01T01:02:10Z") << Minutes{1375, 1379};
    QTest::newRow("just under a day on") << at("2027-01-01T23:59:00Z") << Minutes{2};
    QTest::newRow("a day on") << at("2027-01-02T00:02:10Z") << Minutes{};
    QTest::newRow("set back two minutes") << at("2027-01-01T00:00:10Z") << Minutes{1437};
    QTest::newRow("set back past both") << at("2026-12-31T23:50:00Z") << Minutes{};
    QTest::newRow("set back two days") << at("2026-12-30T00:02:10Z") << Minutes{};
}

void TestKeyingDay::slidesWithTheClock()
{
    QFETCH(qint64, now);
    QFETCH(Minutes, keyed);
    KeyingDay day(at("2027-01-01T00:02:10Z"));
    day.mark(at("2026-12-31T23:58:20Z"));
    day.mark(at("2027-01-01T00:02:05Z"));
    day.slide(now);
    QCOMPARE(keyedOf(day), keyed);
    // What the slide dropped does not come back when the clock returns.
    day.slide(at("2027-01-01T00:02:10Z"));
    QVERIFY(keyedOf(day).size() <= 2);
    for (const int minute : keyedOf(day))
        QVERIFY(minute == 1435 || minute == 1439);
}

void TestKeyingDay::bytesPutMinuteZeroInTheLowBit()
{
    KeyingDay day(at("2027-01-01T10:00:30Z"));
    day.mark(at("2026-12-31T10:01:10Z")); // minute 0
    day.mark(at("2026-12-31T10:10:10Z")); // minute 9
    day.mark(at("2027-01-01T10:00:10Z")); // minute 1439
    const QByteArray bytes = day.bytes();
    QCOMPARE(bytes.size(), 180);
    QCOMPARE(quint8(bytes[0]), quint8(0x01));
    QCOMPARE(quint8(bytes[1]), quint8(0x02));
    QCOMPARE(quint8(bytes[179]), quint8(0x80));
    QCOMPARE(bytes.count('\0'), 177);
}

// A beacon keying a second every 30 s all day (2880 messages, three pages and some), with the
// messages of the unit that was on the port before among them; a message that began before
// the window and reaches into it.
void TestKeyingDay::fillsFromTheLogPageByPage()
{
    const qint64 now = at("2027-01-01T10:00:30Z");
    QList<KeyedEntry> log{entry(at("2026-12-31T09:59:00Z"), 150000, "60000")};
    for (qint64 t = at("2026-12-31T10:01:00Z"); t < now; t += 30000)
        log.append(entry(t, 1000, t < at("2026-12-31T12:00:00Z") ? "60000" : " 50731 "));
    int reads = 0;
    const auto read = [&](const QDateTime &since, bool *more) {
        ++reads;
        QList<KeyedEntry> page;
        for (const KeyedEntry &e : std::as_const(log))
            if (e.start > since && page.size() < 1000)
                page.append(e);
        *more = !page.isEmpty() && page.last().start < log.last().start;
        return page;
    };
    KeyingDay day(now);
    day.mark(now - 60000 * 100); // forgotten by the fill
    day.fill(read, QStringLiteral("50731"));
    QCOMPARE(reads, 3);
    const Minutes keyed = keyedOf(day);
    QCOMPARE(keyed.size(), 1440 - 119); // from 12:00 on, the other unit's two hours left out
    QCOMPARE(keyed.first(), 119);
    day.fill(read, QStringLiteral("60000"));
    QCOMPARE(keyedOf(day).size(), 119);
    // The long message that began before the window reaches into it.
    log[0].serial = QStringLiteral("50731");
    day.fill(read, QStringLiteral("50731"));
    QCOMPARE(keyedOf(day).size(), 1440 - 119 + 1);
    QVERIFY(day.keyed(0));
}

void TestKeyingDay::aLogThatNeverEndsIsReadABoundedNumberOfPages()
{
    const qint64 now = at("2027-01-01T10:00:30Z");
    int reads = 0;
    qint64 next = now - 3600 * 1000;
    KeyingDay day(now);
    day.fill(
        [&](const QDateTime &, bool *more) {
            ++reads;
            *more = true;
            next += 1000;
            return QList<KeyedEntry>{entry(next, 100)};
        },
        QStringLiteral("50731"));
    QCOMPARE(reads, KeyingDay::MaxPages);
    // A page that does not go on from where it began ends the read.
    reads = 0;
    day.fill(
        [&](const QDateTime &, bool *more) {
            ++reads;
            *more = true;
            return QList<KeyedEntry>{entry(now - 3600 * 1000, 100)};
        },
        QStringLiteral("50731"));
    QCOMPARE(reads, 2);
}

QTEST_MAIN(TestKeyingDay)
#include "tst_keyingday.moc"
