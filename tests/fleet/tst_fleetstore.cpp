// SPDX-License-Identifier: GPL-3.0-or-later
// The fleet's store without a broker: its checks of what comes from the broker (which is
// untrusted), its bounds against a flood, sites that come and go by their status, and what it
// keeps over a restart.
#include "fleetstore.h"

#include <QJsonDocument>
#include <QTest>

using namespace vesk::fleet;

class TestFleetStore : public QObject {
    Q_OBJECT
private slots:
    void takesOnlyTheContract_data();
    void takesOnlyTheContract();
    void boundsAndCleansWhatItKeeps();
    void listsAlarmsFirst();
    void holdsABoundedNumberOfUnits();
    void floodCannotPushOutRealSites();
    void boundsEachUnitsBytes();
    void clearedStatusForgetsTheSite();
    void isRestoredOffline();
    void dayOfTheContractsShapeOnly_data();
    void dayOfTheContractsShapeOnly();
    void dayIsKeptApartFromTheSitesView();
};

namespace {

// A unit's day as a site sends it, its parts given as JSON text.
QByteArray bins(const QByteArray &value = "null", int count = 72)
{
    QByteArrayList list;
    for (int i = 0; i < count; ++i)
        list << (i == 5 ? value : QByteArray("null"));
    return '[' + list.join(',') + ']';
}

QByteArray spotter(const QByteArray &name = R"("KM3T-2")", const QByteArray &snr = bins("15"),
                   const QByteArray &more = {})
{
    return R"({"spotter":)" + name + R"(,"spots":57,"snr":)" + snr + more + '}';
}

QByteArray heard(const QByteArrayList &spotters = {spotter()}, const QByteArray &more = {})
{
    return R"({"bin_s":1200,"spotters":[)" + spotters.join(',') + R"(],"others":3,"others_snr":)" +
           bins("9") + more + '}';
}

const QByteArray Keyed = '"' + QByteArray(180, '\x05').toBase64() + '"';

QByteArray day(const QByteArray &more = {}, const QByteArray &keyed = Keyed,
               const QByteArray &to = R"("2027-01-01T20:31:00Z")")
{
    return R"({"to":)" + to + R"(,"keyed":)" + keyed + more + '}';
}

} // namespace

void TestFleetStore::takesOnlyTheContract_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("taken");
    const QByteArray state = R"({"serial":"1","connection":"connected"})";
    QTest::newRow("status") << QByteArray("vesk/hill/status") << QByteArray("online") << true;
    QTest::newRow("status other") << QByteArray("vesk/hill/status") << QByteArray("up") << false;
    QTest::newRow("state") << QByteArray("vesk/hill/1/state") << state << true;
    QTest::newRow("memories") << QByteArray("vesk/hill/1/memories")
                              << QByteArray(R"({"memories":[]})") << true;
    QTest::newRow("echo") << QByteArray("vesk/hill/1/echo") << QByteArray(R"({"text":"V"})")
                          << false;
    QTest::newRow("other root") << QByteArray("other/hill/1/state") << state << false;
    QTest::newRow("site not a level") << QByteArray("vesk/hi ll/1/state") << state << false;
    QTest::newRow("long site") << QByteArray("vesk/" + QByteArray(65, 'a') + "/1/state") << state
                               << false;
    QTest::newRow("deeper") << QByteArray("vesk/hill/1/x/state") << state << false;
    QTest::newRow("not JSON") << QByteArray("vesk/hill/1/state") << QByteArray("{") << false;
    QTest::newRow("array") << QByteArray("vesk/hill/1/state") << QByteArray("[1]") << false;
    QTest::newRow("memories not a list")
        << QByteArray("vesk/hill/1/memories") << QByteArray(R"({"memories":3})") << false;
    QTest::newRow("oversized") << QByteArray("vesk/hill/1/state")
                               << QByteArray(R"({"model":")" + QByteArray(9000, 'x') + R"("})")
                               << false;
}

void TestFleetStore::takesOnlyTheContract()
{
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, payload);
    QFETCH(bool, taken);
    FleetStore store;
    QCOMPARE(store.take(topic, payload), taken ? QStringLiteral("hill") : QString());
}

void TestFleetStore::boundsAndCleansWhatItKeeps()
{
    FleetStore store;
    store.take("vesk/hill/status", "online"); // listed once it said its status
    QVERIFY(!store
                 .take("vesk/hill/1/state",
                       R"({"model":"<img src=x onerror=alert(1)>)" + QByteArray(40, 'M') +
                           R"(","serial":"1\u0000\u001b[2J","firmware":7,"connection":"hacked",)"
                           R"("keying":"silent","last_keyed":"yesterday","number":1e9,)"
                           R"("since":"2026-12-17T10:00:00Z","extra":{"deep":[1,2,3]}})")
                 .isEmpty());
    QVERIFY(
        !store
             .take("vesk/hill/1/memories",
                   R"({"memories":[{"slot":1,"text":")" + QByteArray(100, 'T') +
                       R"(","repeat":30},{"slot":9,"text":"X"},{"slot":2,"text":5,"repeat":-1},)"
                       R"({"slot":3},{"slot":4},{"slot":1}]})")
             .isEmpty());
    const QJsonObject unit = store.siteJson("hill")["units"].toArray().first().toObject();
    // Markup is kept as text (the page shows it as text), cut to its bound.
    QCOMPARE(unit["model"].toString().size(), 32);
    QVERIFY(unit["model"].toString().startsWith("<img src=x"));
    QCOMPARE(unit["serial"].toString(), "1[2J");
    QCOMPARE(unit["firmware"].toString(), QString());
    QCOMPARE(unit["connection"].toString(), "unknown");
    QCOMPARE(unit["keying"].toString(), "silent");
    QVERIFY(unit["last_keyed"].isNull());
    QVERIFY(unit["number"].isNull());
    QCOMPARE(unit["since"].toString(), "2026-12-17T10:00:00.000Z");
    QVERIFY(!unit.contains("extra"));
    const QJsonArray memories = unit["memories"].toArray();
    QCOMPARE(memories.size(), 4);
    QCOMPARE(memories[0]["text"].toString().size(), 60);
    QCOMPARE(memories[1]["text"].toString(), QString());
    QVERIFY(memories[1]["repeat"].isNull());
    // A cleared state forgets the unit.
    QCOMPARE(store.take("vesk/hill/1/state", {}), QStringLiteral("hill"));
    QVERIFY(store.siteJson("hill")["units"].toArray().isEmpty());
}

void TestFleetStore::listsAlarmsFirst()
{
    FleetStore store;
    const auto state = [](const char *keying) {
        return QByteArray(R"({"connection":"connected","keying":")") + keying + "\"}";
    };
    store.take("vesk/a-quiet/status", "online");
    store.take("vesk/a-quiet/1/state", state("keying"));
    store.take("vesk/b-alarm/status", "online");
    store.take("vesk/b-alarm/1/state", state("keying"));
    store.take("vesk/b-alarm/2/state", state("silent"));
    store.take("vesk/c-down/status", "offline");
    store.take("vesk/c-down/1/state", state("keying"));
    const QJsonArray sites = store.sitesJson();
    QStringList order;
    for (const QJsonValue &site : sites)
        order.append(site["name"].toString());
    QCOMPARE(order, (QStringList{"b-alarm", "c-down", "a-quiet"}));
    QCOMPARE(sites[0]["units"][0]["unit"].toString(), "2");
    QVERIFY(sites[0]["units"][0]["alarm"].toBool());
    QVERIFY(!sites[0]["units"][1]["alarm"].toBool());
    QVERIFY(sites[1]["units"][0]["alarm"].toBool()); // its site is offline
    QVERIFY(!sites[2]["alarm"].toBool());
    store.take("vesk/b-alarm/2/state", state("away"));
    QVERIFY(store.siteJson("b-alarm")["alarm"].toBool());
    store.take("vesk/b-alarm/2/state", state("idle"));
    QVERIFY(!store.siteJson("b-alarm")["alarm"].toBool());
}

void TestFleetStore::holdsABoundedNumberOfUnits()
{
    FleetStore store;
    const QByteArray state = R"({"connection":"connected"})";
    store.take("vesk/hill/status", "online");
    for (int unit = 0; unit < FleetStore::MaxUnits; ++unit)
        QVERIFY(!store.take("vesk/hill/" + QByteArray::number(unit) + "/state", state).isEmpty());
    QVERIFY(store.take("vesk/hill/one-more/state", state).isEmpty());
    QVERIFY(!store.take("vesk/hill/0/state", state).isEmpty()); // a known one is still taken
    for (int site = 1; site < FleetStore::MaxSites; ++site)
        store.take("vesk/s" + QByteArray::number(site) + "/status", "online");
    QCOMPARE(store.siteCount(), FleetStore::MaxSites);
    QVERIFY(store.take("vesk/one-more/status", "online").isEmpty());
}

// 3000 sites that never say their status, with units, before and after the real ones: the real
// sites are all held and listed, and the flood is not listed at all.
void TestFleetStore::floodCannotPushOutRealSites()
{
    FleetStore store;
    const QByteArray state = R"({"connection":"connected","keying":"keying"})";
    const auto flood = [&](int from) {
        for (int i = from; i < from + 3000; ++i)
            store.take("vesk/junk" + QByteArray::number(i) + "/1/state", state);
    };
    flood(0);
    for (int i = 0; i < 20; ++i) {
        const QByteArray site = "vesk/real" + QByteArray::number(i) + '/';
        QCOMPARE(store.take(site + "status", "online"), "real" + QString::number(i));
        for (int unit = 0; unit < 4; ++unit)
            QVERIFY(!store.take(site + QByteArray::number(unit) + "/state", state).isEmpty());
    }
    flood(3000);
    QVERIFY(store.siteCount() <= FleetStore::MaxSites);
    QVERIFY(store.unitCount() <= FleetStore::MaxUnitsInAll);
    const QJsonArray sites = store.sitesJson();
    QCOMPARE(sites.size(), 20);
    for (const QJsonValue &site : sites)
        QCOMPARE(site["units"].toArray().size(), 4);
}

// The largest unit the checks let through stays within its bound, and /api/fleet's list with
// it: every text at its length in characters of three bytes.
void TestFleetStore::boundsEachUnitsBytes()
{
    FleetStore store;
    const QByteArray wide = QString(64, QChar(0x20AC)).toUtf8(); // the euro sign
    const QByteArray state =
        R"({"port":")" + wide + R"(","model":")" + wide + R"(","serial":")" + wide +
        R"(","firmware":")" + wide +
        R"(","connection":"connected","keying":"keying","number":999,)"
        R"("since":"2026-12-17T10:00:00Z","last_keyed":"2026-12-17T10:00:00Z"})";
    QByteArray memories = R"({"memories":[)";
    for (int slot = 1; slot <= 4; ++slot)
        memories += R"({"slot":)" + QByteArray::number(slot) + R"(,"text":")" + wide +
                    R"(","repeat":65535})" + (slot < 4 ? "," : "");
    memories += "]}";
    store.take("vesk/hill/status", "online");
    store.take("vesk/hill/1/state", R"({"connection":"connected"})");
    const QString taken = store.take("vesk/hill/1/state", state);
    const QString alsoTaken = store.take("vesk/hill/1/memories", memories);
    const QJsonArray units = store.siteJson("hill")["units"].toArray();
    QCOMPARE(units.size(), 1);
    const QJsonObject unit = units[0].toObject();
    const qsizetype bytes = QJsonDocument(unit).toJson(QJsonDocument::Compact).size();
    QVERIFY2(bytes <= FleetStore::MaxUnitBytes + 64, qPrintable(QString::number(bytes)));
    // What was over the bound was dropped whole, never kept in part.
    QVERIFY(taken.isEmpty() || unit["model"].toString().startsWith(QChar(0x20AC)));
    QVERIFY(alsoTaken.isEmpty() || unit["memories"].toArray().size() == 4);
}

void TestFleetStore::clearedStatusForgetsTheSite()
{
    FleetStore store;
    store.take("vesk/gone/status", "offline");
    store.take("vesk/gone/1/state", R"({"connection":"connected"})");
    QCOMPARE(store.sitesJson().size(), 1);
    QCOMPARE(store.take("vesk/gone/status", {}), "gone");
    QVERIFY(!store.hasSite("gone"));
    QCOMPARE(store.sitesJson().size(), 0);
    QCOMPARE(store.unitCount(), 0);
}

// What the fleet knew comes back offline; the site is online again once it says so.
void TestFleetStore::isRestoredOffline()
{
    FleetStore before;
    before.take("vesk/hill/status", "online");
    before.take("vesk/hill/1/state", R"({"connection":"connected","keying":"keying"})");
    before.take("vesk/hill/1/memories", R"({"memories":[{"slot":1,"text":"VVV","repeat":30}]})");
    before.take("vesk/unsaid/1/state", R"({"connection":"connected"})");
    FleetStore after;
    after.restore(QJsonDocument::fromJson(QJsonDocument(before.saved()).toJson()).object());
    QCOMPARE(after.sitesJson().size(), 1);
    const QJsonObject hill = after.siteJson("hill");
    QCOMPARE(hill["status"].toString(), "offline");
    QVERIFY(hill["alarm"].toBool());
    QCOMPARE(hill["units"][0]["memories"][0]["text"].toString(), "VVV");
    QCOMPARE(hill["units"][0]["keying"].toString(), "keying");
    after.take("vesk/hill/status", "online");
    QVERIFY(!after.siteJson("hill")["alarm"].toBool());
    // A reconnect: a site that does not say its status again is offline.
    after.expect();
    QCOMPARE(after.expired(), QStringList{"hill"});
    QCOMPARE(after.siteJson("hill")["status"].toString(), "offline");
}

void TestFleetStore::dayOfTheContractsShapeOnly_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("taken");
    const QByteArray withHeard = R"(,"silence_s":600,"heard":)";
    QTest::newRow("keyed minutes alone") << day() << true;
    QTest::newRow("with its bound and spots") << day(withHeard + heard()) << true;
    QTest::newRow("bound not known") << day(R"(,"silence_s":null)") << true;
    QTest::newRow("eight spotters") << day(withHeard + heard(QByteArrayList(8, spotter()))) << true;
    QTest::newRow("no spotter") << day(withHeard + heard({})) << true;
    QTest::newRow("lowest and highest report")
        << day(withHeard +
               heard({spotter(R"("A1A")", bins("-30")), spotter(R"("B1B")", bins("99"))}))
        << true;

    QTest::newRow("not JSON") << QByteArray("{") << false;
    QTest::newRow("a list") << QByteArray("[1]") << false;
    QTest::newRow("over its bound") << day() + QByteArray(4096, ' ') << false;
    QTest::newRow("another key") << day(R"(,"script":"x")") << false;
    QTest::newRow("no keyed minutes") << QByteArray(R"({"to":"2027-01-01T20:31:00Z"})") << false;
    QTest::newRow("to off the minute") << day({}, Keyed, R"("2027-01-01T20:31:30Z")") << false;
    QTest::newRow("to no time") << day({}, Keyed, R"("yesterday")") << false;
    QTest::newRow("to a number") << day({}, Keyed, "1") << false;
    QTest::newRow("179 bytes keyed")
        << day({}, '"' + QByteArray(179, '\x05').toBase64() + '"') << false;
    QTest::newRow("181 bytes keyed")
        << day({}, '"' + QByteArray(181, '\x05').toBase64() + '"') << false;
    QTest::newRow("keyed not base64") << day({}, '"' + QByteArray(240, '!') + '"') << false;
    QTest::newRow("keyed a list") << day({}, "[5,5]") << false;
    QTest::newRow("bound of nothing") << day(R"(,"silence_s":0)") << false;
    QTest::newRow("bound in part") << day(R"(,"silence_s":1.5)") << false;
    QTest::newRow("bound a text") << day(R"(,"silence_s":"600")") << false;
    QTest::newRow("heard not an object") << day(withHeard + "[]") << false;
    QTest::newRow("another bin")
        << day(withHeard + heard({spotter()}).replace(QByteArray("1200"), QByteArray("600")))
        << false;
    QTest::newRow("nine spotters") << day(withHeard + heard(QByteArrayList(9, spotter()))) << false;
    QTest::newRow("71 bins") << day(withHeard + heard({spotter(R"("A1A")", bins("15", 71))}))
                             << false;
    QTest::newRow("73 bins") << day(withHeard + heard({spotter(R"("A1A")", bins("15", 73))}))
                             << false;
    QTest::newRow("report too high")
        << day(withHeard + heard({spotter(R"("A1A")", bins("100"))})) << false;
    QTest::newRow("report too low")
        << day(withHeard + heard({spotter(R"("A1A")", bins("-31"))})) << false;
    QTest::newRow("report in part")
        << day(withHeard + heard({spotter(R"("A1A")", bins("12.5"))})) << false;
    QTest::newRow("report a text")
        << day(withHeard + heard({spotter(R"("A1A")", bins(R"("<b>15</b>")"))})) << false;
    QTest::newRow("spotter not a text") << day(withHeard + heard({spotter("7")})) << false;
    QTest::newRow("spotter of control characters")
        << day(withHeard + heard({spotter(R"("")")})) << false;
    QTest::newRow("spotter with another key")
        << day(withHeard + heard({spotter(R"("A1A")", bins(), R"(,"html":"<b>")")})) << false;
    QTest::newRow("others below nothing")
        << day(withHeard + heard({spotter()})
                               .replace(QByteArray(R"("others":3)"), QByteArray(R"("others":-1)")))
        << false;
    QTest::newRow("heard with another key")
        << day(withHeard + heard({spotter()}, R"(,"x":1)")) << false;
}

void TestFleetStore::dayOfTheContractsShapeOnly()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, taken);
    QCOMPARE(checkedDay(payload).has_value(), taken);
    FleetStore store;
    store.take("vesk/hill/status", "online");
    QString dayOf;
    QCOMPARE(store.take("vesk/hill/1/day", payload, &dayOf), taken ? "hill" : QString());
    QCOMPARE(dayOf, taken ? "1" : QString());
}

void TestFleetStore::dayIsKeptApartFromTheSitesView()
{
    FleetStore store;
    store.take("vesk/hill/status", "online");
    const QByteArray name = R"("KM3T-2<b>)" + QByteArray(30, 'X') + '"';
    const QByteArray payload = day(R"(,"silence_s":600,"heard":)" + heard({spotter(name)}));
    QString dayOf;
    // A day before the unit's state: held, and not shown until the state comes.
    QCOMPARE(store.take("vesk/hill/1/day", payload, &dayOf), "hill");
    QVERIFY(store.siteJson("hill")["units"].toArray().isEmpty());
    QCOMPARE(store.take("vesk/hill/1/state", R"({"connection":"connected"})", &dayOf), "hill");
    QVERIFY(dayOf.isEmpty());
    // Not in the site's view, which goes to the page with every change; in the list of sites.
    QVERIFY(!store.siteJson("hill")["units"][0].toObject().contains("day"));
    const QJsonObject listed = store.sitesJson().at(0)["units"][0]["day"].toObject();
    QCOMPARE(listed, store.dayJson("hill", "1"));
    QCOMPARE(listed["to"].toString(), "2027-01-01T20:31:00.000Z");
    QCOMPARE(listed["silence_s"].toInt(), 600);
    QCOMPARE(listed["heard"]["spotters"][0]["spotter"].toString(), "KM3T-2<b>XXXXXXXXXX");
    QCOMPARE(listed["heard"]["others_snr"][5].toInt(), 9);
    // Outside the bound of the unit's view: a unit at its bound still takes its day.
    QVERIFY(!store
                 .take("vesk/hill/1/memories",
                       R"({"memories":[{"slot":1,"text":")" + QByteArray(60, 'M') + R"("}]})")
                 .isEmpty());
    QCOMPARE(store.take("vesk/hill/1/day", day(), &dayOf), "hill");
    // Not kept over a restart: the broker keeps it.
    QVERIFY(!QJsonDocument(store.saved()).toJson().contains(QByteArray(180, '\x05').toBase64()));
    // Topics outside the contract, and a day that is not one, leave the day as it was.
    for (const QByteArray topic : {"vesk/hill/day", "vesk/hill/1/day/x", "vesk/hill/1/Day",
                                   "vesk/hi+ll/1/day", "vesk/hill/1#/day"})
        QVERIFY(store.take(topic, day(), &dayOf).isEmpty());
    QVERIFY(store.take("vesk/hill/1/day", day({}, Keyed, R"("now")"), &dayOf).isEmpty());
    QVERIFY(dayOf.isEmpty());
    QCOMPARE(store.dayJson("hill", "1")["keyed"].toString(), QString(Keyed).remove('"'));
    // The retained day cleared, then the unit forgotten with its state.
    QCOMPARE(store.take("vesk/hill/1/day", {}, &dayOf), "hill");
    QVERIFY(store.sitesJson().at(0)["units"][0]["day"].isNull());
    QVERIFY(store.take("vesk/hill/2/day", {}, &dayOf).isEmpty()); // nothing to clear
    store.take("vesk/hill/1/day", day());
    store.take("vesk/hill/1/state", {});
    QVERIFY(store.dayJson("hill", "1").isEmpty());
    QCOMPARE(store.unitCount(), 0);
}

QTEST_MAIN(TestFleetStore)
#include "tst_fleetstore.moc"
