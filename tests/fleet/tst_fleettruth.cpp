// SPDX-License-Identifier: GPL-3.0-or-later
// What a vesk-web site tells the broker is true, against a real Mosquitto with the access list
// of the README: no transient state while a unit is only being identified (at the site's start
// and at a plug-in), no state message for every character keyed, a unit missing when its site
// restarts published as away, a retired unit forgotten (the API's action and --forget-unit),
// and a site whose name has a dot reaching Home Assistant, while the fleet's user writes nothing.
#include "fleetsite.h"

#include "discovery.h"
#include "fleetserver.h"

using namespace vesk::fleet;

namespace {

const QByteArray Unit = "vesk/truth/50731/";

// Memory 1 repeats every 20 s, keyed ten times faster: a beacon that keys every 2 s.
QStringList beacon()
{
    return {"--beacon",
            "--keying-speedup",
            "10",
            "--memory",
            "1:20:VVV DE QZ TEST",
            "--memory",
            "2:0:",
            "--memory",
            "3:0:",
            "--memory",
            "4:0:"};
}

// Whether Home Assistant's problem sensor is on for a state payload.
bool problem(const QByteArray &state)
{
    const QString keying = jsonOf(state)["keying"].toString();
    return keying == u"silent" || keying == u"away";
}

QStringList problems(const QList<Heard::Message> &states)
{
    QStringList shown;
    for (const Heard::Message &message : states) {
        const QString now = problem(message.payload) ? "ON" : "OFF";
        if (shown.isEmpty() || shown.last() != now)
            shown << now;
    }
    return shown;
}

} // namespace

class TestFleetTruth : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void unitIsToldOnlyOnceKnown();
    void plugInRaisesNoFalseAlarm();
    void unitFoundByAScanIsToldOnlyOnceKnown();
    void stateIsNotSentForEveryCharacter();
    void forgettingIsRefused_data();
    void forgettingIsRefused();
    void missingUnitIsAwayWhenItsSiteRestarts();
    void retiredUnitIsForgotten();
    void forgetUnitOnTheCommandLine();
    void siteNameWithADotReachesHomeAssistant();
    void fleetUserWritesNothing();
    void deadSiteStaysShownOffline();

private:
    // The retained messages under filter a new client is given, once the site's retained
    // status has come after them (subscriptions made while connected are answered in order).
    QHash<QByteArray, QByteArray> retained(const QByteArray &filter);

    Broker m_broker;
    MosquittoClient m_owner;
    Heard m_heard;
    WebSite m_site;
};

void TestFleetTruth::initTestCase()
{
    if (Broker::program().isEmpty())
        QSKIP("mosquitto is not installed (scripts/install-deps.sh does)");
    QVERIFY(m_broker.start({"truth", "ridge.north"}));
    QVERIFY(connectClient(m_owner, m_broker, "owner", "#", &m_heard));
    QVERIFY(startSite(m_site, m_broker, "truth", {}, beacon()));
}

QHash<QByteArray, QByteArray> TestFleetTruth::retained(const QByteArray &filter)
{
    MosquittoClient late;
    Heard heard;
    if (!connectClient(late, m_broker, "owner", {}, &heard))
        return {{"failed", "no connection"}};
    late.subscribe(filter);
    late.subscribe("vesk/truth/status");
    if (!QTest::qWaitFor([&] { return heard.last.contains("vesk/truth/status"); }, 20000))
        return {{"failed", "no status"}};
    heard.last.remove("vesk/truth/status");
    return heard.last;
}

// At the site's start the unit is published once connected with its memories read: no
// "waiting" or "away" before, no empty memories, no all-zero settings.
void TestFleetTruth::unitIsToldOnlyOnceKnown()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains(Unit + "config"), 20000);
    for (const Heard::Message &message : m_heard.on(Unit + "state"))
        QCOMPARE(jsonOf(message.payload)["connection"].toString(), "connected");
    QCOMPARE(problems(m_heard.on(Unit + "state")), QStringList{"OFF"});
    for (const Heard::Message &message : m_heard.on(Unit + "memories"))
        QCOMPARE(jsonOf(message.payload)["memories"][0]["text"].toString(), "VVV DE QZ TEST");
    for (const Heard::Message &message : m_heard.on(Unit + "config"))
        QVERIFY2(jsonOf(message.payload)["output_mode"].toInt() != 0, message.payload.constData());
}

// Unplugged and plugged in again: the problem goes on once and off once, and the memories and
// settings are never told empty.
void TestFleetTruth::plugInRaisesNoFalseAlarm()
{
    const qsizetype states = m_heard.on(Unit + "state").size();
    const qsizetype memories = m_heard.on(Unit + "memories").size();
    const qsizetype configs = m_heard.on(Unit + "config").size();
    m_site.sim = std::make_unique<QzSim>(); // the unit unplugged
    QTRY_VERIFY_WITH_TIMEOUT(problem(m_heard.last.value(Unit + "state")), 20000);
    QVERIFY(m_site.startUnit(beacon()));
    QTRY_COMPARE_WITH_TIMEOUT(jsonOf(m_heard.last.value(Unit + "state"))["connection"].toString(),
                              "connected", 30000);
    // The beacon keys again: what was published at the reconnect came before.
    const qsizetype echoes = m_heard.on(Unit + "echo").size();
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.on(Unit + "echo").size() > echoes, 20000);
    QCOMPARE(problems(m_heard.on(Unit + "state").mid(states)), (QStringList{"ON", "OFF"}));
    for (const Heard::Message &message : m_heard.on(Unit + "memories").mid(memories))
        QCOMPARE(jsonOf(message.payload)["memories"][0]["text"].toString(), "VVV DE QZ TEST");
    for (const Heard::Message &message : m_heard.on(Unit + "config").mid(configs))
        QVERIFY2(jsonOf(message.payload)["output_mode"].toInt() != 0, message.payload.constData());
}

// A site that scans its ports finds a unit plugged in later: the unit identified itself during
// the scan, before the site took it, and is still told only once its memories are read.
void TestFleetTruth::unitFoundByAScanIsToldOnlyOnceKnown()
{
    WebSite scanning;
    scanning.scanning = true;
    QVERIFY(startSite(scanning, m_broker, "ridge.north"));
    QTRY_COMPARE_WITH_TIMEOUT(m_heard.last.value("vesk/ridge.north/status"), QByteArray("online"),
                              20000);
    QVERIFY(scanning.startUnit(beacon()));
    const QByteArray unit = "vesk/ridge.north/50731/";
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains(unit + "config"), 40000);
    const qsizetype echoes = m_heard.on(unit + "echo").size();
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.on(unit + "echo").size() > echoes, 20000);
    for (const Heard::Message &message : m_heard.on(unit + "memories"))
        QCOMPARE(jsonOf(message.payload)["memories"][0]["text"].toString(), "VVV DE QZ TEST");
    QCOMPARE(problems(m_heard.on(unit + "state")), QStringList{"OFF"});
    for (const QByteArray leaf : {"state", "memories", "config", "day"})
        m_owner.publish(unit + leaf, {}, true);
}

// While the beacon keys, the state goes out when what it tells changes (a message ended, the
// keying state), not at every look at the unit.
void TestFleetTruth::stateIsNotSentForEveryCharacter()
{
    const qsizetype echoes = m_heard.on(Unit + "echo").size();
    const qsizetype states = m_heard.on(Unit + "state").size();
    const qsizetype logs = m_heard.on(Unit + "log").size();
    // Some ten seconds of keying, at most four echo messages a second.
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.on(Unit + "echo").size() >= echoes + 40, 60000);
    const qsizetype stateCount = m_heard.on(Unit + "state").size() - states;
    const qsizetype logCount = m_heard.on(Unit + "log").size() - logs;
    qInfo("%lld state and %lld log messages while the beacon keyed", qint64(stateCount),
          qint64(logCount));
    QVERIFY2(stateCount <= logCount + 2, qPrintable(QString::number(stateCount)));
}

void TestFleetTruth::forgettingIsRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<bool>("token");
    QTest::addColumn<int>("status");

    const QByteArray path = "/api/site/units/50731";
    using Headers = QList<QByteArray>;
    QTest::newRow("the unit is on the site")
        << QByteArray("DELETE") << path << Headers{} << true << 409;
    QTest::newRow("never served") << QByteArray("DELETE") << QByteArray("/api/site/units/99999")
                                  << Headers{} << true << 409;
    QTest::newRow("no login") << QByteArray("DELETE") << path << Headers{} << false << 401;
    QTest::newRow("another site's page")
        << QByteArray("DELETE") << path << Headers{"Origin: http://evil.example"} << true << 403;
    QTest::newRow("GET") << QByteArray("GET") << path << Headers{} << true << 405;
    QTest::newRow("not a topic level")
        << QByteArray("DELETE") << QByteArray("/api/site/units/a+b") << Headers{} << true << 404;
}

void TestFleetTruth::forgettingIsRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QList<QByteArray>, headers);
    QFETCH(bool, token);
    QFETCH(int, status);
    const HttpReply reply = m_site.request(method, path, {}, headers, token);
    QCOMPARE(reply.status, status);
    QCOMPARE(jsonOf(m_heard.last.value(Unit + "state"))["connection"].toString(), "connected");
}

// The site restarts while its unit is gone: once its start-up scan is done it says so.
void TestFleetTruth::missingUnitIsAwayWhenItsSiteRestarts()
{
    QVERIFY(m_site.stop());
    m_site.sim = std::make_unique<QzSim>(); // the unit unplugged
    const qsizetype states = m_heard.on(Unit + "state").size();
    QVERIFY(m_site.launch({"--mqtt", m_broker.url(), "--site", "truth", "--mqtt-user", "truth",
                           "--mqtt-keepalive", "5"}));
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.on(Unit + "state").size() > states, 20000);
    const QJsonObject away = jsonOf(m_heard.last.value(Unit + "state"));
    QCOMPARE(away["keying"].toString(), "away");
    QCOMPARE(away["connection"].toString(), "waiting");
    QCOMPARE(away["serial"].toString(), "50731");
    QVERIFY(away["last_keyed"].isString()); // what it was before
    const QHash<QByteArray, QByteArray> kept = retained("homeassistant/#");
    QVERIFY(kept.contains("homeassistant/binary_sensor/vesk_truth/50731_problem/config"));
}

// The owner retires it: its retained topics and discovery are cleared, and the site no longer
// tells it away.
void TestFleetTruth::retiredUnitIsForgotten()
{
    const HttpReply reply = m_site.request("DELETE", "/api/site/units/50731");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json()["forgotten"].toString(), "50731");
    QCOMPARE(retained("vesk/truth/50731/#").keys(), QList<QByteArray>());
    for (const QByteArray &topic : retained("homeassistant/#").keys())
        QVERIFY2(!topic.contains("/vesk_truth/"), topic.constData());
    QVERIFY(m_site.log().contains("unit 50731 forgotten"));
    QCOMPARE(m_site.request("DELETE", "/api/site/units/50731").status, 409);
}

// A unit served and gone, forgotten by the command while the service runs.
void TestFleetTruth::forgetUnitOnTheCommandLine()
{
    QVERIFY(m_site.startUnit({"--serial", "60000"}));
    QTRY_COMPARE_WITH_TIMEOUT(
        jsonOf(m_heard.last.value("vesk/truth/60000/state"))["connection"].toString(), "connected",
        30000);
    m_site.sim = std::make_unique<QzSim>(); // the unit unplugged
    QTRY_VERIFY_WITH_TIMEOUT(problem(m_heard.last.value("vesk/truth/60000/state")), 20000);
    const QStringList site{"--mqtt", m_broker.url(), "--site", "truth", "--mqtt-user", "truth"};
    QByteArray out;
    int code = -1;
    QCOMPARE(m_site.run(QStringList{"--forget-unit", "60000"} + site, {}, &out, &code),
             QProcess::NormalExit);
    QCOMPARE(code, 0);
    QVERIFY(out.contains("unit 60000 forgotten"));
    QCOMPARE(retained("vesk/truth/60000/#").keys(), QList<QByteArray>());
    // The site was not knocked off the broker, and the unit is forgotten for good.
    QCOMPARE(m_heard.last.value("vesk/truth/status"), QByteArray("online"));
    QCOMPARE(m_site.run(QStringList{"--forget-unit", "60000"} + site, {}, &out, &code),
             QProcess::NormalExit);
    QCOMPARE(code, 1);
}

void TestFleetTruth::siteNameWithADotReachesHomeAssistant()
{
    WebSite ridge;
    QVERIFY(startSite(ridge, m_broker, "ridge.north"));
    const QByteArray node = "homeassistant/binary_sensor/" + discoveryNode("ridge.north").toUtf8();
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains(node + "/50731_problem/config"), 30000);
    const QJsonObject config = jsonOf(m_heard.last.value(node + "/50731_problem/config"));
    QCOMPARE(config["state_topic"].toString(), "vesk/ridge.north/50731/state");
    QVERIFY(ridge.log().contains("homeassistant/+/" + discoveryNode("ridge.north").toUtf8()));
}

// The fleet's user reads: a site's status it publishes never reaches the broker.
void TestFleetTruth::fleetUserWritesNothing()
{
    MosquittoClient fleet;
    Heard heard;
    QVERIFY(connectClient(fleet, m_broker, "fleet", {}, &heard));
    QVERIFY(fleet.publish("vesk/fleet/status", "online", true));
    QVERIFY(fleet.publish("vesk/truth/status", "offline", true));
    // Its packets are taken in order: the subscriptions below come after the publishes.
    fleet.subscribe("vesk/fleet/status");
    fleet.subscribe("vesk/ridge.north/status");
    QTRY_VERIFY_WITH_TIMEOUT(heard.last.contains("vesk/ridge.north/status"), 20000);
    QVERIFY(!heard.last.contains("vesk/fleet/status"));
    QCOMPARE(m_heard.last.value("vesk/truth/status"), QByteArray("online"));
}

// A site dies while the broker is down, so its last will is never sent, and the broker comes
// back knowing nothing: the fleet shows the site offline, and still does after its own restart.
void TestFleetTruth::deadSiteStaysShownOffline()
{
    WebSite fleet;
    QVERIFY(startFleet(fleet, m_broker));
    WebSite ridge;
    QVERIFY(startSite(ridge, m_broker, "ridge.north"));
    const auto status = [&fleet](const char *site) {
        for (const QJsonValue &entry : fleet.request("GET", "/api/fleet").json()["sites"].toArray())
            if (entry["name"] == QLatin1String(site))
                return entry["status"].toString();
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(status("ridge.north"), "online", 30000);
    QTRY_COMPARE_WITH_TIMEOUT(status("truth"), "online", 30000);
    m_broker.stop();
    ridge.server.kill();
    QVERIFY(ridge.server.waitForFinished(10000));
    QVERIFY(m_broker.run());
    QTRY_COMPARE_WITH_TIMEOUT(status("ridge.north"), "offline", FleetServer::ConfirmMs + 30000);
    QCOMPARE(status("truth"), "online");
    QVERIFY(fleet.stop());
    QVERIFY(fleet.launch(
        {"--fleet", "--mqtt", m_broker.url(), "--mqtt-user", "fleet", "--mqtt-keepalive", "5"}));
    QTRY_COMPARE_WITH_TIMEOUT(status("truth"), "online", 30000);
    QCOMPARE(status("ridge.north"), "offline");
}

QTEST_MAIN(TestFleetTruth)
#include "tst_fleettruth.moc"
