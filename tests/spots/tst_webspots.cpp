// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web --spots against a spot server of the test's own and qzsim as a beacon keying
// "VVV DE QZ1XYZ/B": unknown until the feed has run the bound, heard when the server spots
// the beacon's call (among thousands of other calls, busted calls and overlong lines), unheard
// when those spots stop for longer than --unheard-after, heard again; in the API, on the
// WebSocket, in the MQTT state, the heard topic and Home Assistant's discovery. A disconnect,
// a line dripped a byte at a time, the heard log across a restart; the heard query and the
// options refused when they are not ones.
#include "fleetsite.h"
#include "spotserver.h"
#include "webdriver.h"

#include "mosquittoclient.h"

#include <QCoreApplication>
#include <QWebSocket>

namespace {

constexpr int UnheardAfterS = 6;

// qzsim keying its memory 1 every 2 s (20 s at ten times the speed).
QStringList beacon()
{
    return {"--beacon",
            "--keying-speedup",
            "10",
            "--memory",
            "1:20:VVV DE QZ1XYZ/B",
            "--memory",
            "2:0:",
            "--memory",
            "3:0:",
            "--memory",
            "4:0:"};
}

QStringList spotsOptions(const SpotServer &server)
{
    return {"--spots", server.address(),  "--spots-login",
            "qz9tst",  "--unheard-after", QString::number(UnheardAfterS)};
}

qint64 msOf(const QJsonValue &time)
{
    return QDateTime::fromString(time.toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// The on-air states the WebSocket told, in order, repeats folded.
struct OnAirEvents {
    QWebSocket socket;
    QStringList states;

    bool open(const WebSite &site)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
            if (event["event"] == "on_air" &&
                (states.isEmpty() || states.last() != event["on_air"]))
                states << event["on_air"].toString();
        });
        QNetworkRequest request(
            QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(site.port)));
        request.setRawHeader("Authorization", "Bearer " + site.token);
        socket.open(request);
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                               10000);
    }
};

} // namespace

class TestWebSpots : public QObject {
    Q_OBJECT
private slots:
    void heardUnheardAndHeardAgain();
    void pageShowsHeardThePlotAndUnheardInRed_data();
    void pageShowsHeardThePlotAndUnheardInRed();
    void fleetPageShowsHeardAndTheUnheardAlarm();
    void withoutAFeedTheCallIsToldAndTheStateUnknown();
    void heardQueryIsChecked_data();
    void heardQueryIsChecked();
    void spotOptionsAreChecked_data();
    void spotOptionsAreChecked();

private:
    // One browser for the page tests, its window sized for each.
    bool startBrowser(int width, int height);
    WebDriver m_browser;
    bool m_browserStarted = false;
    WebSite m_querySite;
};

void TestWebSpots::heardUnheardAndHeardAgain()
{
    Broker broker;
    QVERIFY(broker.start({"hill"}));
    SpotServer server;
    QVERIFY(server.listen());
    WebSite site;
    QVERIFY(startSite(site, broker, "hill", spotsOptions(server), beacon()));
    vesk::fleet::MosquittoClient client;
    Heard heard;
    client.subscribe("homeassistant/#");
    QVERIFY(connectClient(client, broker, "owner", "vesk/hill/#", &heard));
    OnAirEvents events;
    QVERIFY(events.open(site));
    QTRY_COMPARE_WITH_TIMEOUT(server.logins, QStringList{"QZ9TST"}, 10000);

    // The call is the one after DE; the feed has not run the bound yet.
    QJsonValue unit = site.request("GET", "/api/units").json()[0];
    QCOMPARE(unit["beacon_call"].toString(), QStringLiteral("QZ1XYZ/B"));
    QCOMPARE(unit["call_source"].toString(), QStringLiteral("memories"));
    QCOMPARE(unit["on_air"].toString(), QStringLiteral("unknown"));
    QVERIFY(unit["spot_feed"].toBool());
    const QByteArray state = "vesk/hill/50731/state";

    server.beaconOn = true;
    server.stream(true);
    QTRY_COMPARE_WITH_TIMEOUT(site.request("GET", "/api/units").json()[0]["on_air"].toString(),
                              QStringLiteral("heard"), 15000);
    // The info has the same as "on_air", as vesk-cli --json info has.
    unit = site.request("GET", "/api/units/65").json()["on_air"];
    QCOMPARE(unit["on_air"].toString(), QStringLiteral("heard"));
    const QJsonValue last = unit["last_heard"];
    QCOMPARE(last["spotter"].toString(), QStringLiteral("KM3T-2"));
    QCOMPARE(last["call"].toString(), QStringLiteral("QZ1XYZ/B"));
    QCOMPARE(last["snr"].toInt(), 15);
    QCOMPARE(last["wpm"].toInt(), 18);
    QCOMPARE(last["khz"].toDouble(), 28263.9);
    QCOMPARE(unit["best_snr_hour"].toInt(), 15);
    QTRY_COMPARE_WITH_TIMEOUT(jsonOf(heard.last.value(state))["on_air"].toString(),
                              QStringLiteral("heard"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!heard.on("vesk/hill/50731/heard").isEmpty(), 5000);
    const Heard::Message spot = heard.on("vesk/hill/50731/heard").first();
    QVERIFY(!spot.retained);
    QCOMPARE(jsonOf(spot.payload)["spotter"].toString(), QStringLiteral("KM3T-2"));
    // Home Assistant: the three entities of a site with a feed, on the unit's state topic.
    for (const QByteArray topic : {"homeassistant/binary_sensor/vesk_hill/50731_unheard/config",
                                   "homeassistant/sensor/vesk_hill/50731_last_heard/config",
                                   "homeassistant/sensor/vesk_hill/50731_best_snr/config"}) {
        QTRY_VERIFY2_WITH_TIMEOUT(heard.last.contains(topic), topic.constData(), 5000);
        QCOMPARE(jsonOf(heard.last.value(topic))["state_topic"].toString(), QString(state));
    }

    // The spots of the beacon stop; the crowd's go on.
    server.beaconOn = false;
    QTRY_COMPARE_WITH_TIMEOUT(site.request("GET", "/api/units").json()[0]["on_air"].toString(),
                              QStringLiteral("unheard"), 20000);
    unit = site.request("GET", "/api/units").json()[0];
    const qint64 quietMs = msOf(unit["on_air_since"]) - msOf(unit["last_heard"]["time"]);
    QVERIFY2(quietMs > UnheardAfterS * 1000 && quietMs < UnheardAfterS * 1000 + 3000,
             qPrintable(QString::number(quietMs)));
    QTRY_COMPARE_WITH_TIMEOUT(jsonOf(heard.last.value(state))["on_air"].toString(),
                              QStringLiteral("unheard"), 5000);
    // Only the beacon's own spots were taken: none of the busted calls or the overlong line.
    const QJsonArray log = site.request("GET", "/api/units/65/heard").json()["entries"].toArray();
    QVERIFY(log.size() >= 1);
    for (const QJsonValue &entry : log) {
        QCOMPARE(entry["call"].toString(), QStringLiteral("QZ1XYZ/B"));
        QCOMPARE(entry["snr"].toInt(), 15);
    }
    QVERIFY2(server.ticks * 40 > 1000, "the crowd was thousands of calls");

    server.beaconOn = true;
    QTRY_COMPARE_WITH_TIMEOUT(site.request("GET", "/api/units").json()[0]["on_air"].toString(),
                              QStringLiteral("heard"), 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(
        events.states.join(u' ').endsWith(QLatin1String("heard unheard heard")),
        qPrintable(events.states.join(u' ')), 5000);

    // The node goes away: the feed logs in again, and a short outage leaves the state.
    server.drop();
    QTRY_COMPARE_WITH_TIMEOUT(server.logins.size(), 2, 15000);
    QCOMPARE(site.request("GET", "/api/units").json()[0]["on_air"].toString(),
             QStringLiteral("heard"));
    // A spot dripped a byte at a time is one spot.
    server.stream(false);
    server.drip(SpotServer::spotLine("KM3T-2", "QZ1XYZ/B", 25), 15);
    QTRY_COMPARE_WITH_TIMEOUT(
        site.request("GET", "/api/units").json()[0]["last_heard"]["snr"].toInt(), 25, 15000);

    // The heard log is kept across a restart.
    QVERIFY2(site.stop(), site.log().right(3000).constData());
    QVERIFY(
        site.launch(QStringList{"--mqtt", broker.url(), "--site", "hill", "--mqtt-user", "hill"} +
                    spotsOptions(server)));
    QTRY_COMPARE_WITH_TIMEOUT(
        site.request("GET", "/api/units").json()[0]["last_heard"]["snr"].toInt(), 25, 10000);

    // vesk-cli info tells what the site's spots found, from the data folder's heard state.
    QVERIFY(site.stop());
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath("vesk/heard")));
    const QString stateFile = "/heard/serial-50731.json";
    QVERIFY(QFile::copy(site.dataFolder() + stateFile, home.filePath("vesk") + stateFile));
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", home.path());
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(VESK_CLI_PATH), {"--device", site.unitLink, "info"});
    QVERIFY(cli.waitForFinished(60000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    QVERIFY2(out.contains("beacon call: QZ1XYZ/B (from the memories)\n"), qPrintable(out));
    static const QRegularExpression onAir(QStringLiteral(
        "\non air:      (heard|not heard for|unknown; last heard).* by KM3T-2 at 25 dB.* \\(as "
        "vesk-web saw it at 20\\d\\d-"));
    QVERIFY2(out.contains(onAir), qPrintable(out));
}

bool TestWebSpots::startBrowser(int width, int height)
{
    if (!m_browserStarted && !(m_browserStarted = m_browser.start(width, height)))
        return false;
    m_browser.setViewport(width, height);
    return true;
}

void TestWebSpots::pageShowsHeardThePlotAndUnheardInRed_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("desktop") << 1024 << 900;
    QTest::newRow("phone") << 360 << 740;
}

void TestWebSpots::pageShowsHeardThePlotAndUnheardInRed()
{
    QFETCH(int, width);
    QFETCH(int, height);
    if (WebDriver::driverProgram().isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        QSKIP("chromium and chromium-driver are not installed (scripts/install-deps.sh does)");
    QVERIFY2(startBrowser(width, height), qPrintable(m_browser.lastError()));
    WebDriver &browser = m_browser;
    SpotServer server;
    QVERIFY(server.listen());
    WebSite site;
    QVERIFY(site.start(beacon(), spotsOptions(server)));
    QTRY_COMPARE_WITH_TIMEOUT(server.logins.size(), 1, 10000);
    server.beaconOn = true;
    server.stream(true);
    browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(site.port));
    QTRY_VERIFY_WITH_TIMEOUT(
        browser.run("return !document.getElementById('login').hidden;").toBool(), 10000);
    browser.type("#password", QString::fromLatin1(Password));
    browser.click("#login button[type=submit]");
    const QString unit = QStringLiteral(".unit[data-port=\"65\"]");
    const QString shots = QCoreApplication::applicationDirPath() + "/screenshots/";
    QVERIFY(QDir().mkpath(shots));
    const QString name = QTest::currentDataTag();

    static const QRegularExpression heard(QStringLiteral("^heard \\d+ s ago by KM3T-2 at 15 dB$"));
    QTRY_VERIFY_WITH_TIMEOUT(browser.text(unit + " .heard-text").contains(heard), 20000);
    QCOMPARE(browser.text(unit + " .heard-state"), QStringLiteral("QZ1XYZ/B:"));
    // Each spot that came goes on the plot as it comes, in the spotter's colour.
    const QString points =
        "return document.querySelectorAll('" + unit + " .heard-plot circle').length;";
    QTRY_VERIFY_WITH_TIMEOUT(browser.run(points).toInt() >= 2, 10000);
    QVERIFY(browser.text(unit + " .heard-legend").startsWith("KM3T-2 ("));
    // The plot fits the screen.
    QVERIFY(browser
                .run("return document.querySelector('" + unit +
                     " .heard-plot').getBoundingClientRect().right <= window.innerWidth;")
                .toBool());
    QVERIFY(browser.screenshot(shots + "heard-" + name + ".png"));

    server.beaconOn = false;
    QTRY_VERIFY_WITH_TIMEOUT(browser.text(unit + " .heard-text").startsWith("not heard for "),
                             20000);
    QCOMPARE(browser
                 .run("return getComputedStyle(document.querySelector('" + unit +
                      " .heard-line')).backgroundColor;")
                 .toString(),
             QStringLiteral("rgb(204, 0, 0)"));
    // The plot carries the keying on its time axis: the beacon keys on while nobody hears it.
    QTRY_VERIFY_WITH_TIMEOUT(browser.run("return document.querySelectorAll('" + unit +
                                         " .heard-plot rect.keyed').length;")
                                     .toInt() >= 1,
                             20000);
    QVERIFY(browser.screenshot(shots + "unheard-" + name + ".png"));
}

void TestWebSpots::fleetPageShowsHeardAndTheUnheardAlarm()
{
    if (WebDriver::driverProgram().isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        QSKIP("chromium and chromium-driver are not installed (scripts/install-deps.sh does)");
    Broker broker;
    QVERIFY(broker.start({"hill"}));
    SpotServer server;
    QVERIFY(server.listen());
    WebSite site;
    QVERIFY(startSite(site, broker, "hill", spotsOptions(server), beacon()));
    WebSite fleet;
    QVERIFY(startFleet(fleet, broker));
    QTRY_COMPARE_WITH_TIMEOUT(server.logins.size(), 1, 10000);
    server.beaconOn = true;
    server.stream(true);
    QVERIFY2(startBrowser(1100, 900), qPrintable(m_browser.lastError()));
    WebDriver &browser = m_browser;
    browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(fleet.port));
    QTRY_VERIFY_WITH_TIMEOUT(browser.visible("#login"), 10000);
    browser.type("#password", QString::fromLatin1(Password));
    browser.click("#login button[type=submit]");
    const QString unit = QStringLiteral(".site[data-site=\"hill\"] .unit[data-unit=\"50731\"]");
    static const QRegularExpression heard(
        QStringLiteral("^QZ1XYZ/B heard \\d+ s ago by KM3T-2 at 15 dB$"));
    QTRY_VERIFY_WITH_TIMEOUT(browser.text(unit + " .heard").contains(heard), 20000);
    QVERIFY(
        !browser.run("return document.querySelector('" + unit + "').classList.contains('alarm');")
             .toBool());

    server.beaconOn = false;
    QTRY_VERIFY_WITH_TIMEOUT(browser.text(unit + " .heard").startsWith("QZ1XYZ/B not heard on air"),
                             20000);
    // The line is told again every second from the newest state, the card drawn anew a tenth of
    // a second after the state came: it may follow the line.
    QTRY_VERIFY_WITH_TIMEOUT(
        browser.run("return document.querySelector('" + unit + "').classList.contains('alarm');")
            .toBool(),
        5000);
    QVERIFY(browser.text("#summary").endsWith("1 in alarm"));
    const QString shots = QCoreApplication::applicationDirPath() + "/screenshots/";
    QVERIFY(QDir().mkpath(shots));
    QVERIFY(browser.screenshot(shots + "fleet-unheard.png"));
}

void TestWebSpots::withoutAFeedTheCallIsToldAndTheStateUnknown()
{
    WebSite site;
    QVERIFY(site.start(beacon(), {"--beacon-call", "50731=qz2abc"}));
    const QJsonValue unit = site.request("GET", "/api/units").json()[0];
    QCOMPARE(unit["beacon_call"].toString(), QStringLiteral("QZ2ABC"));
    QCOMPARE(unit["call_source"].toString(), QStringLiteral("option"));
    QCOMPARE(unit["on_air"].toString(), QStringLiteral("unknown"));
    QCOMPARE(unit["spot_feed"].toBool(), false);
    QVERIFY(unit["last_heard"].isNull());
    const HttpReply reply = site.request("GET", "/api/units/65/heard");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json()["entries"].toArray().size(), 0);
    // Nothing of the spots is kept without a feed.
    QVERIFY(!QFileInfo::exists(site.dataFolder() + "/heard"));
}

void TestWebSpots::heardQueryIsChecked_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("since without a time zone")
        << QByteArray("/api/units/65/heard?since=2026-05-01T10:00:00") << 400
        << "since: give a time as 2026-05-01T10:00:00Z";
    QTest::newRow("limit above the bound")
        << QByteArray("/api/units/65/heard?limit=1001") << 400 << "limit: a number from 1 to 1000";
    QTest::newRow("another key") << QByteArray("/api/units/65/heard?file=../../etc/passwd") << 400
                                 << "the heard log takes since and limit only";
    QTest::newRow("an overlong query")
        << QByteArray("/api/units/65/heard?since=" + QByteArray(300, '1')) << 400
        << "the query is too long";
    QTest::newRow("no such unit") << QByteArray("/api/units/7/heard") << 404 << "no unit 7";
    QTest::newRow("a time with its offset is taken")
        << QByteArray("/api/units/65/heard?since=2026-05-01T12:00:00%2B02:00&limit=5") << 200
        << QString();
}

void TestWebSpots::heardQueryIsChecked()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QString, error);
    if (m_querySite.port == 0)
        QVERIFY(m_querySite.start());
    const HttpReply reply = m_querySite.request("GET", path);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.error(), error);
    QCOMPARE(m_querySite.request("GET", path, {}, {}, false).status, 401);
    QCOMPARE(m_querySite.request("POST", path, "{}").status, 404);
}

void TestWebSpots::spotOptionsAreChecked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("a login without a feed")
        << QStringList{"--spots-login", "QZ1XYZ"} << "vesk-web: --spots-login goes with --spots";
    QTest::newRow("a login that would send a command")
        << QStringList{"--spots", "node.example", "--spots-login", "QZ1XYZ\nSH/DX"}
        << "vesk-web: --spots-login QZ1XYZ\nSH/DX: give your callsign, as QZ1XYZ";
    QTest::newRow("no value") << QStringList{"--spots"} << "vesk-web: --spots needs a value";
}

void TestWebSpots::spotOptionsAreChecked()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcess web;
    web.start(QStringLiteral(VESK_WEB_PATH), arguments);
    QVERIFY(web.waitForFinished(30000));
    QCOMPARE(web.exitCode(), 2);
    QCOMPARE(QString::fromLocal8Bit(web.readAllStandardError()).trimmed(), message);
}

QTEST_MAIN(TestWebSpots)
#include "tst_webspots.moc"
