// SPDX-License-Identifier: GPL-3.0-or-later
// A unit's spots of the last day in bins, as the fleet draws them: the best report of a bin,
// the spotters that spotted most and the others counted apart, the window's edges and its
// slide, the call matched, names and reports held within their bounds, the log read page by
// page.
#include "heardday.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace vesk::spots;

namespace {

// The window ends at 12:00; bin 0 begins at 12:00 the day before, bin 71 at 11:40.
const qint64 To = QDateTime::fromString("2027-01-01T12:00:00Z", Qt::ISODate).toMSecsSinceEpoch();

struct Given {
    qint64 beforeToMs; // how long before the window's end it came
    QString spotter;
    int snr;
    QString call = QStringLiteral("QZ1XYZ/B");
};

HeardEntry entryOf(const Given &given)
{
    return {QDateTime::fromMSecsSinceEpoch(To - given.beforeToMs, Qt::UTC),
            given.call,
            given.spotter,
            28263.9,
            given.snr,
            18};
}

// {spotter: {bin: best}} of the JSON's spotters, and "others" as "*".
using Bests = QMap<QString, QMap<int, int>>;
Bests bestsOf(const QJsonObject &day)
{
    Bests bests;
    const auto take = [&](const QString &name, const QJsonArray &snr) {
        bests[name]; // a spotter without a report in the window is still listed
        for (int bin = 0; bin < snr.size(); ++bin)
            if (!snr[bin].isNull())
                bests[name][bin] = snr[bin].toInt();
    };
    for (const QJsonValue &spotter : day["spotters"].toArray())
        take(spotter["spotter"].toString(), spotter["snr"].toArray());
    if (day["others"].toInt() > 0)
        take(QStringLiteral("*"), day["others_snr"].toArray());
    return bests;
}

constexpr qint64 Minute = 60 * 1000;

} // namespace

class TestHeardDay : public QObject {
    Q_OBJECT
private slots:
    void binsTheDay_data();
    void binsTheDay();
    void ninthSpotterIsCountedAmongTheOthers();
    void oldSpotsGoAsTheWindowSlides();
    void hostileSpotterIsAJsonString();
    void fillsFromTheLogPageByPage();
};

void TestHeardDay::binsTheDay_data()
{
    QTest::addColumn<QList<Given>>("spots");
    QTest::addColumn<Bests>("bests");
    QTest::newRow("the best report of a bin") << QList<Given>{{5 * Minute, "KM3T-2", 10},
                                                              {7 * Minute, "KM3T-2", 15},
                                                              {6 * Minute, "KM3T-2", 12}}
                                              << Bests{{"KM3T-2", {{71, 15}}}};
    QTest::newRow("bins apart") << QList<Given>{{5 * Minute, "KM3T-2", 10},
                                                {25 * Minute, "KM3T-2", 15}}
                                << Bests{{"KM3T-2", {{70, 15}, {71, 10}}}};
    QTest::newRow("the window's first and last millisecond")
        << QList<Given>{{24 * 60 * Minute, "KM3T-2", 3}, {1, "KM3T-2", 4}}
        << Bests{{"KM3T-2", {{0, 3}, {71, 4}}}};
    QTest::newRow("before and after the window")
        << QList<Given>{{24 * 60 * Minute + 1, "KM3T-2", 3}, {0, "KM3T-2", 4}, {-Minute, "W3OA", 5}}
        << Bests{};
    QTest::newRow("the call with or without /B, in any case")
        << QList<Given>{{Minute, "KM3T-2", 10, "qz1xyz"}, {Minute, "W3OA", 11, "QZ1XYZ/B"}}
        << Bests{{"KM3T-2", {{71, 10}}}, {"W3OA", {{71, 11}}}};
    QTest::newRow("another call") << QList<Given>{{Minute, "KM3T-2", 10, "QZ1XYZ/P"}} << Bests{};
    QTest::newRow("reports held within -30 to 99 dB")
        << QList<Given>{{Minute, "KM3T-2", -99}, {21 * Minute, "KM3T-2", 120}}
        << Bests{{"KM3T-2", {{70, 99}, {71, -30}}}};
}

void TestHeardDay::binsTheDay()
{
    QFETCH(QList<Given>, spots);
    QFETCH(Bests, bests);
    HeardDay day;
    for (const Given &given : spots)
        day.add(entryOf(given));
    const QJsonObject json = day.json(To, QStringLiteral("QZ1XYZ/B"));
    QCOMPARE(json["bin_s"].toInt(), 1200);
    for (const QJsonValue &spotter : json["spotters"].toArray())
        QCOMPARE(spotter["snr"].toArray().size(), 72);
    QCOMPARE(json["others_snr"].toArray().size(), 72);
    QCOMPARE(bestsOf(json), bests);
}

// Nine spotters: spotter i spots 10 + i times (ties go by name); the one that spotted least is
// left out and counted, and its best report goes with the others'.
void TestHeardDay::ninthSpotterIsCountedAmongTheOthers()
{
    HeardDay day;
    const QStringList names{"S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"};
    for (int i = 0; i < names.size(); ++i)
        for (int n = 0; n < 10 + (i == 8 ? 0 : i); ++n)
            day.add(entryOf({(n + 1) * Minute, names[i], i}));
    day.add(entryOf({3 * 3600 * 1000, "S9", 30})); // as many as S0's, after it by name
    for (int n = 0; n < 9; ++n)
        day.add(entryOf({(n + 1) * Minute, "S9", 1}));
    const QJsonObject json = day.json(To, QStringLiteral("QZ1XYZ/B"));
    QStringList ranked;
    for (const QJsonValue &spotter : json["spotters"].toArray())
        ranked << spotter["spotter"].toString();
    QCOMPARE(ranked, (QStringList{"S7", "S6", "S5", "S4", "S3", "S2", "S1", "S0"}));
    QCOMPARE(json["spotters"][0]["spots"].toInt(), 17);
    QCOMPARE(json["others"].toInt(), 2);
    const Bests bests = bestsOf(json);
    QCOMPARE(bests["*"], (QMap<int, int>{{63, 30}, {71, 8}}));
}

void TestHeardDay::oldSpotsGoAsTheWindowSlides()
{
    HeardDay day;
    day.add(entryOf({23 * 3600 * 1000 + Minute, "OLD", 10}));
    day.add(entryOf({Minute, "NEW", 20}));
    // An hour on, the old spot is out of the window.
    const qint64 later = To + 3600 * 1000;
    QCOMPARE(bestsOf(day.json(later, "QZ1XYZ/B")), (Bests{{"NEW", {{68, 20}}}}));
    day.slide(later);
    QCOMPARE(day.size(), 1);
}

void TestHeardDay::hostileSpotterIsAJsonString()
{
    HeardDay day;
    const QString hostile = QStringLiteral("<img src=x onerror=alert(1)>\u0007\"\\\u202e");
    day.add(entryOf({Minute, hostile, 10}));
    const QByteArray text =
        QJsonDocument(day.json(To, QStringLiteral("QZ1XYZ/B"))).toJson(QJsonDocument::Compact);
    const QJsonObject back = QJsonDocument::fromJson(text).object();
    const QJsonValue name = back["spotters"][0]["spotter"];
    QVERIFY(name.isString());
    QCOMPARE(name.toString(), QStringLiteral("<img src=x onerror=a"));
    QCOMPARE(day.json(To, "QZ1XYZ/B")["spotters"].toArray().size(), 1);
    // Cut to its bound, of printable ASCII only.
    HeardDay other;
    other.add(entryOf({Minute, QStringLiteral("\u0007\u202eKM3T\"\\-2\u20ac"), 10}));
    QCOMPARE(other.json(To, "QZ1XYZ/B")["spotters"][0]["spotter"].toString(),
             QStringLiteral("KM3T\"\\-2"));
}

// A log of 2468 spots of the last day and some of the day before, read a page of 1000 at a time.
void TestHeardDay::fillsFromTheLogPageByPage()
{
    QList<HeardEntry> log;
    for (int n = 2600; n > 0; --n)
        log.append(entryOf({n * 35 * Minute / 60, "KM3T-2", n % 40}));
    int reads = 0;
    const auto read = [&](const QDateTime &since, bool *more) {
        ++reads;
        QList<HeardEntry> page;
        for (const HeardEntry &entry : std::as_const(log))
            if (entry.time > since && page.size() < 1000)
                page.append(entry);
        *more = !page.isEmpty() && page.last().time < log.last().time;
        return page;
    };
    HeardDay day;
    day.add(entryOf({Minute, "GONE", 10})); // forgotten by the fill
    day.fill(read, To);
    QCOMPARE(reads, 3);
    const QJsonObject json = day.json(To, QStringLiteral("QZ1XYZ/B"));
    QCOMPARE(json["spotters"].toArray().size(), 1);
    QCOMPARE(json["spotters"][0]["spots"].toInt(), 2468); // 24 h of one every 35 s
    QCOMPARE(bestsOf(json)["KM3T-2"].size(), 72);
    // A log that never says it ended is read a bounded number of pages.
    reads = 0;
    day.fill(
        [&](const QDateTime &since, bool *more) {
            ++reads;
            *more = true;
            return QList<HeardEntry>{{since.addSecs(1), "QZ1XYZ/B", "KM3T-2", 28263.9, 1, 18}};
        },
        To);
    QCOMPARE(reads, HeardDay::MaxPages);
}

QTEST_MAIN(TestHeardDay)
#include "tst_heardday.moc"
