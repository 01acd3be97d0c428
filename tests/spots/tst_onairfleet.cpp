// SPDX-License-Identifier: GPL-3.0-or-later
// The on-air status on the fleet's side: Home Assistant's three entities of a site with a spot
// feed (and none without), reading keys the state payload has; the fleet's alarm for an unheard
// beacon; the spot in a state from the broker kept bounded.
#include "discovery.h"
#include "fleetstore.h"
#include "heardday.h"
#include "keyingday.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace vesk::fleet;

// Follows the on-air status along three paths by direct calls, with no broker running. A
// UnitReport is turned into discovery messages and a state payload; payloads are handed to
// FleetStore::take() and read back through siteJson(); and a day goes from KeyingDay and HeardDay
// through dayPayload() into checkedDay(). unitWithFeed() supplies the first path and state()
// writes payloads for the second. Each test builds its own objects, so nothing carries over from
// one to the next and their order does not matter.
class TestOnAirFleet : public QObject {
    Q_OBJECT
private slots:
    void discoveryOfASiteWithAFeed();
    void unheardIsAnAlarm_data();
    void unheardIsAnAlarm();
    void spotFromTheBrokerIsBounded();
    void unitAtEveryBoundWithItsSpotIsTaken();
    void busiestDayIsTakenWithinItsBound_data();
    void busiestDayIsTakenWithinItsBound();
};

namespace {

// The keys in extra are what sets a site with a spot feed apart: the same unit with extra emptied
// gets no on-air entities.
UnitReport unitWithFeed(const QString &onAir)
{
    UnitReport unit;
    unit.model = "DA10";
    unit.serial = "50731";
    unit.firmware = "1.23";
    unit.extra = {
        {"on_air", onAir},
        {"last_heard",
         QJsonObject{{"time", "2026-12-17T10:00:00.000Z"}, {"spotter", "KM3T-2"}, {"snr", 15}}},
        {"best_snr_hour", 15}};
    return unit;
}

// Joined as text rather than through QJsonObject, so a test decides the exact bytes. more lands
// before the closing brace and has to bring its own leading comma: with ,"a":1 the payload ends in
// "on_air":"heard","a":1}.
QByteArray state(const QByteArray &onAir, const QByteArray &more = {})
{
    return R"({"connection":"connected","keying":"keying","on_air":")" + onAir + '"' + more + '}';
}

} // namespace

void TestOnAirFleet::discoveryOfASiteWithAFeed()
{
    UnitReport without = unitWithFeed("heard");
    // Emptying extra leaves 4 messages, against 7 with it. The three on-air ones therefore sit at
    // indexes 4 to 6, which mid(4) and the config() calls below count on.
    without.extra = {};
    QCOMPARE(discoveryMessages("hill.top", "50731", without).size(), 4);

    const UnitReport unit = unitWithFeed("unheard");
    const QList<DiscoveryMessage> messages = discoveryMessages("hill.top", "50731", unit);
    QCOMPARE(messages.size(), 7);
    QStringList topics;
    for (const DiscoveryMessage &message : messages.mid(4))
        topics << QString::fromLatin1(message.topic);
    // The dot of hill.top is written _2e in a discovery topic, its hex code after an underscore,
    // while the state topic checked further down keeps the dot. The lists are compared item by
    // item, so the order of the messages is fixed here too.
    QCOMPARE(topics,
             (QStringList{"homeassistant/binary_sensor/vesk_hill_2etop/50731_unheard/config",
                          "homeassistant/sensor/vesk_hill_2etop/50731_last_heard/config",
                          "homeassistant/sensor/vesk_hill_2etop/50731_best_snr/config"}));
    const auto config = [&](int i) {
        return QJsonDocument::fromJson(messages[i].payload).object();
    };
    QCOMPARE(config(4)["device_class"].toString(), "problem");
    QCOMPARE(config(4)["name"].toString(), "Not heard on air");
    // The binary sensor has two states but on_air has three values, so heard and unknown both have
    // to come out as OFF.
    QCOMPARE(config(4)["value_template"].toString(),
             "{{ 'ON' if value_json.on_air == 'unheard' else 'OFF' }}");
    QCOMPARE(config(5)["device_class"].toString(), "timestamp");
    QCOMPARE(config(6)["device_class"].toString(), "signal_strength");
    QCOMPARE(config(6)["unit_of_measurement"].toString(), "dB");
    QCOMPARE(config(6)["state_class"].toString(), "measurement");
    // Each reads the unit's state, whose payload has the keys its template reads.
    const QJsonObject payload = QJsonDocument::fromJson(statePayload(unit)).object();
    for (int i = 4; i < 7; ++i)
        QCOMPARE(config(i)["state_topic"].toString(), "vesk/hill.top/50731/state");
    QCOMPARE(payload["on_air"].toString(), "unheard");
    QCOMPARE(payload["last_heard"]["time"].toString(), "2026-12-17T10:00:00.000Z");
    QCOMPARE(payload["best_snr_hour"].toInt(), 15);
    QVERIFY(config(5)["value_template"].toString().contains("value_json.last_heard.time"));
    QVERIFY(config(6)["value_template"].toString().contains("value_json.best_snr_hour"));
    // The unit's own keys are not overridden by what another part adds.
    UnitReport clash = unit;
    // A key the report already fills from its own serial: the payload has to keep 50731 whatever
    // extra says.
    clash.extra.insert("serial", "forged");
    QCOMPARE(QJsonDocument::fromJson(statePayload(clash)).object()["serial"].toString(), "50731");
}

void TestOnAirFleet::unheardIsAnAlarm_data()
{
    QTest::addColumn<QByteArray>("onAir");
    QTest::addColumn<bool>("alarm");
    QTest::newRow("heard") << QByteArray("heard") << false;
    QTest::newRow("unknown") << QByteArray("unknown") << false;
    QTest::newRow("unheard") << QByteArray("unheard") << true;
    QTest::newRow("a state that is none is not kept") << QByteArray("UNHEARD") << false;
}

void TestOnAirFleet::unheardIsAnAlarm()
{
    QFETCH(QByteArray, onAir);
    QFETCH(bool, alarm);
    FleetStore store;
    store.take("vesk/hill/status", "online");
    store.take("vesk/hill/50731/state", state(onAir));
    const QJsonObject site = store.siteJson("hill");
    QCOMPARE(site["alarm"].toBool(), alarm);
    // The alarm is raised on the unit and has to show on its site as well, so both flags are held
    // to the same expected value.
    QCOMPARE(site["units"][0]["alarm"].toBool(), alarm);
}

void TestOnAirFleet::spotFromTheBrokerIsBounded()
{
    FleetStore store;
    store.take("vesk/hill/status", "online");
    // Texts and numbers over their bounds are treated differently: the 100 letters of beacon_call
    // and spotter are cut to 20, while a best_snr_hour of 500 becomes null instead of being
    // clamped. A key that is not part of a spot, such as script, is left out of the view.
    store.take(
        "vesk/hill/50731/state",
        state(
            "heard",
            R"(,"beacon_call":")" + QByteArray(100, 'Q') +
                R"(","best_snr_hour":500,"last_heard":{"time":"2026-12-17T10:00:00Z","spotter":")" +
                QByteArray(100, 'K') + R"(","snr":15,"script":"<b>"})"));
    const QJsonValue unit = store.siteJson("hill")["units"][0];
    QCOMPARE(unit["beacon_call"].toString().size(), 20);
    QVERIFY(unit["best_snr_hour"].isNull());
    QCOMPARE(unit["last_heard"]["spotter"].toString().size(), 20);
    QCOMPARE(unit["last_heard"]["snr"].toInt(), 15);
    QVERIFY(!unit["last_heard"].toObject().contains("script"));
    // A spot without its time is none.
    store.take("vesk/hill/50731/state", state("heard", R"(,"last_heard":{"spotter":"KM3T"})"));
    // Null here also shows that the spot of the earlier state was not kept on when the new state
    // brought an unusable one.
    QVERIFY(store.siteJson("hill")["units"][0]["last_heard"].isNull());
}

// The on-air keys take room in a unit's view, which the fleet bounds: a unit with every text
// at its bound, four full memories and a spot still fits.
void TestOnAirFleet::unitAtEveryBoundWithItsSpotIsTaken()
{
    const QByteArray time = "2026-12-17T10:00:00.000Z";
    // Values picked for their length as JSON: -99 takes three characters where 99 takes two, and
    // 20 letters is the longest spotter that stays uncut.
    const QJsonObject spot{
        {"time", QString(time)}, {"spotter", QString(20, 'K')}, {"snr", -99}, {"wpm", 99}};
    const QJsonObject fullState{{"port", QString(64, 'P')},
                                {"number", 999},
                                {"model", QString(32, 'M')},
                                {"serial", QString(32, 'S')},
                                {"firmware", QString(32, 'F')},
                                {"connection", "firmware"},
                                {"keying", "silent"},
                                {"since", QString(time)},
                                {"last_keyed", QString(time)},
                                {"on_air", "unheard"},
                                {"beacon_call", QString(20, 'B')},
                                {"best_snr_hour", -99},
                                {"last_heard", spot}};
    QJsonArray memories;
    for (int slot = 1; slot <= 4; ++slot)
        memories.append(QJsonObject{{"slot", slot}, {"text", QString(60, 'T')}, {"repeat", 65535}});
    FleetStore store;
    store.take("vesk/hill/status", "online");
    // A non-empty answer from take() is what counts as accepted. The memories go in first, so the
    // state below has to fit into a view they already fill.
    QVERIFY(!store
                 .take("vesk/hill/50731/memories",
                       QJsonDocument(QJsonObject{{"memories", memories}}).toJson())
                 .isEmpty());
    QVERIFY(!store.take("vesk/hill/50731/state", QJsonDocument(fullState).toJson()).isEmpty());
    QCOMPARE(store.siteJson("hill")["units"][0]["last_heard"]["spotter"].toString(),
             QString(20, 'K'));
}

// A day keyed in every minute, spotted in every bin at the report of the most characters by
// more spotters than are listed, each with the most spots kept: what the site sends fits the
// payload's bound and the fleet takes it whole.
void TestOnAirFleet::busiestDayIsTakenWithinItsBound_data()
{
    QTest::addColumn<QString>("name"); // spotter i's name is this with i in front
    // 19 characters, so that with the digit in front a name has 20, the most HeardDay keeps. A
    // longer name would be cut and add nothing to the size.
    QTest::newRow("callsigns") << QStringLiteral("QZ9ABC/QZ1XYZ/P-123");
    // JSON writes each quote as two bytes, so a name of 20 characters takes 1 + 2 * 19 = 39 bytes
    // in the payload.
    QTest::newRow("quotes to be escaped") << QString(19, u'"');
}

void TestOnAirFleet::busiestDayIsTakenWithinItsBound()
{
    QFETCH(QString, name);
    const qint64 to =
        QDateTime::fromString("2027-01-01T20:32:00Z", Qt::ISODate).toMSecsSinceEpoch();
    vesk::fleet::KeyingDay keyed(to - 1);
    keyed.mark(to - vesk::spots::HeardDay::DayMs, vesk::spots::HeardDay::DayMs);
    vesk::spots::HeardDay heard;
    // Ten spotters share the spots evenly over the bins. The integer division rounds down, so 10 *
    // Bins * perBin cannot exceed MaxSpots.
    const int perBin = vesk::spots::HeardDay::MaxSpots / 10 / vesk::spots::HeardDay::Bins;
    // A bin lasts 1200000 ms, which is 20 minutes: bin 0 starts at to - DayMs and bin 71 starts 23
    // h 40 min later. Adding n spreads a bin's spots over its first milliseconds. The report of
    // -30 is the lowest HeardDay keeps and, at three characters, the longest to write.
    for (int bin = 0; bin < vesk::spots::HeardDay::Bins; ++bin)
        for (int n = 0; n < perBin; ++n)
            for (int i = 0; i < 10; ++i)
                heard.add({QDateTime::fromMSecsSinceEpoch(
                               to - vesk::spots::HeardDay::DayMs + bin * 1200000 + n, Qt::UTC),
                           "QZ1XYZ/B", QString::number(i) + name, 28263.9, -30, 18});
    const QByteArray payload =
        dayPayload({QDateTime::fromMSecsSinceEpoch(to, Qt::UTC), keyed.bytes(),
                    7 * 24 * 3600 * 1000LL, heard.json(to, "QZ1XYZ/B")});
    // Printed for each row, so the room left below MaxDayPayload can be read from the test's
    // output before the bound is reached.
    qInfo("%s: %lld bytes", QTest::currentDataTag(), qint64(payload.size()));
    QVERIFY2(payload.size() <= MaxDayPayload, QByteArray::number(payload.size()));
    const auto day = checkedDay(payload);
    QVERIFY(day);
    // Of the ten spotters eight are listed and the remaining two appear as a number in others.
    QCOMPARE((*day)["heard"]["spotters"].toArray().size(), 8);
    QCOMPARE((*day)["heard"]["others"].toInt(), 2);
    // Compares the whole heard part before and after checkedDay(), so a value it cut, clamped or
    // left out would show even where the counts above still match.
    QCOMPARE(QJsonDocument(*day)["heard"], QJsonDocument::fromJson(payload)["heard"]);
}

// These tests need no application object, as they run no timers, sockets or event loop.
QTEST_APPLESS_MAIN(TestOnAirFleet)
#include "tst_onairfleet.moc"
