// SPDX-License-Identifier: GPL-3.0-or-later
// Each unit's day, from the site to the fleet's page, on a real Mosquitto: a site whose beacon
// keys all the time and whose call the test's spot server spots publishes UNIT/day with the
// minutes it keyed in and the spotter's reports in their bins, at most once a minute; a second
// site's beacon falls silent for two minutes with a bound of 3 s. The fleet's page in headless
// Chromium draws the first one's keying band and reports on one time axis, the second one's
// silent spell in red (desktop and phone screenshots in screenshots/), keeps the days across
// the sites' changes, and refuses what is not a day of the contract.
#include "fleetsite.h"
#include "spotserver.h"
#include "webdriver.h"

#include "fleetstore.h"
#include "keyingday.h"

#include <QCoreApplication>

using namespace vesk::fleet;

namespace {

const QByteArray HillDay = "vesk/hill/50731/day";

QStringList beacon(const QStringList &more = {})
{
    return QStringList{"--beacon",
                       "--keying-speedup",
                       "10",
                       "--memory",
                       "1:10:VVV DE QZ1XYZ/B",
                       "--memory",
                       "2:0:",
                       "--memory",
                       "3:0:",
                       "--memory",
                       "4:0:"} +
           more;
}

qint64 msOf(const QJsonValue &time)
{
    return QDateTime::fromString(time.toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Whether minute i of a day's "keyed" is marked.
bool keyedAt(const QJsonObject &day, int i)
{
    const QByteArray bytes = QByteArray::fromBase64(day["keyed"].toString().toLatin1());
    return bytes.size() == KeyingDay::Bytes && (quint8(bytes[i / 8]) >> (i % 8)) & 1;
}

} // namespace

class TestFleetDay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void siteTellsItsDay();
    void pageDrawsTheBandAndTheReports();
    void silentSpellIsRed();
    void dayIsKeptAcrossTheSitesChanges();
    void whatIsNoDayIsRefused();
    void dayIsReadFromTheLogsAfterARestart();
    void phoneScreenCutsNothingOff();

private:
    QString unit(const char *site, const char *unit) const
    {
        return QStringLiteral(".site[data-site=\"%1\"] .unit[data-unit=\"%2\"]").arg(site, unit);
    }
    int count(const QString &selector)
    {
        return m_browser.run("return document.querySelectorAll(arguments[0]).length;", {selector})
            .toInt();
    }
    void shoot(const QString &name)
    {
        QVERIFY(m_browser.screenshot(QCoreApplication::applicationDirPath() + "/screenshots/" +
                                     name + ".png"));
    }

    Broker m_broker;
    MosquittoClient m_owner;
    Heard m_heard;
    SpotServer m_spots;
    WebSite m_hill, m_dale, m_fleet;
    qint64 m_startedMs = 0;
    WebDriver m_browser;
};

void TestFleetDay::initTestCase()
{
    if (Broker::program().isEmpty())
        QSKIP("mosquitto is not installed (scripts/install-deps.sh does)");
    if (WebDriver::driverProgram().isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        QSKIP("chromium and chromium-driver are not installed (scripts/install-deps.sh does)");
    QVERIFY(m_broker.start({"hill", "dale"}));
    QVERIFY(connectClient(m_owner, m_broker, "owner", "vesk/#", &m_heard));
    QVERIFY(m_spots.listen());
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(startSite(m_hill, m_broker, "hill",
                      {"--spots", m_spots.address(), "--spots-login", "qz9tst"}, beacon()));
    // Keys E every second; silent from 5 s after it opened for 130 s.
    QVERIFY(startSite(m_dale, m_broker, "dale", {"--silence-after", "3"},
                      {"--serial", "70001", "--beacon", "--keying-speedup", "10", "--memory",
                       "1:10:E", "--fall-silent-after", "5", "--silent-for", "130"}));
    QVERIFY(startFleet(m_fleet, m_broker));
    QTRY_COMPARE_WITH_TIMEOUT(m_spots.logins.size(), 1, 10000);
    m_spots.beaconOn = true;
    m_spots.stream(true);
    QVERIFY2(m_browser.start(1100, 900), qPrintable(m_browser.lastError()));
    QVERIFY(QDir().mkpath(QCoreApplication::applicationDirPath() + "/screenshots"));
}

// The second day (a minute after the first) has the spots; every minute from the one after the
// site started to the one before the last is keyed, none before it.
void TestFleetDay::siteTellsItsDay()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.on(HillDay).size() >= 2, 150000);
    const QList<Heard::Message> days = m_heard.on(HillDay);
    const qint64 receivedMs = QDateTime::currentMSecsSinceEpoch();
    const QJsonObject day = jsonOf(days[1].payload);
    QVERIFY2(days[1].payload.size() <= MaxDayPayload, days[1].payload.constData());
    const qint64 to = msOf(day["to"]);
    QCOMPARE(to % 60000, 0);
    QVERIFY2(to > receivedMs - 60000 && to <= receivedMs + 60000, days[1].payload.constData());
    QVERIFY(day["silence_s"].toInt() > 0);
    const int startMinute = int((m_startedMs - (to - 24 * 3600 * 1000)) / 60000);
    for (int i = 0; i < KeyingDay::Minutes - 1; ++i) {
        if (i < startMinute)
            QVERIFY2(!keyedAt(day, i), qPrintable(QString::number(i)));
        else if (i > startMinute)
            QVERIFY2(keyedAt(day, i), qPrintable(QString::number(i)));
    }
    // KM3T-2 spots the beacon at 15 dB; the busted calls and the overlong line count for none.
    const QJsonObject heard = day["heard"].toObject();
    QCOMPARE(heard["bin_s"].toInt(), 1200);
    const QJsonArray spotters = heard["spotters"].toArray();
    QCOMPARE(spotters.size(), 1);
    QCOMPARE(spotters[0]["spotter"].toString(), "KM3T-2");
    QVERIFY(spotters[0]["spots"].toInt() >= 1);
    const QJsonArray snr = spotters[0]["snr"].toArray();
    QCOMPARE(snr.size(), 72);
    const int startBin = int((m_startedMs - (to - 24 * 3600 * 1000)) / 1200000);
    QCOMPARE(snr[71].toInt(), 15);
    for (int i = 0; i < 72; ++i)
        QVERIFY2(i < startBin ? snr[i].isNull() : snr[i].isNull() || snr[i].toInt() == 15,
                 qPrintable(QString::number(i)));
    QCOMPARE(heard["others"].toInt(), 0);
    // At most once a minute, and only when it changed.
    QVERIFY(days.size() <= (receivedMs - m_startedMs) / 60000 + 2);
    for (int i = 1; i < days.size(); ++i)
        QVERIFY(days[i].payload != days[i - 1].payload);
    // Without a spot feed, no "heard".
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains("vesk/dale/70001/day"), 20000);
    QVERIFY(!jsonOf(m_heard.last.value("vesk/dale/70001/day")).contains("heard"));
}

void TestFleetDay::pageDrawsTheBandAndTheReports()
{
    m_browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(m_fleet.port));
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible("#login"), 10000);
    m_browser.type("#password", QString::fromLatin1(Password));
    m_browser.click("#login button[type=submit]");
    const QString hill = unit("hill", "50731");
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible(hill + " .day-picture"), 20000);
    // The spots came with the second day, which the page may have had from GET /api/fleet or
    // from its "day" event.
    QTRY_VERIFY_WITH_TIMEOUT(count(hill + " .day-picture circle.spot") >= 1, 70000);
    QVERIFY(count(hill + " .day-picture rect.keyed") >= 1);
    QCOMPARE(m_browser
                 .run("return document.querySelector(arguments[0]).getAttribute('fill');",
                      {hill + " circle.spot"})
                 .toString(),
             "#0057b8");
    QVERIFY(m_browser.text(hill + " circle.spot title").startsWith("KM3T-2: 15 dB, "));
    QCOMPARE(m_browser.text(hill + " .day-legend"), "KM3T-2");
    static const QRegularExpression keyed(QStringLiteral("^keyed in \\d+ min of the last 24 h$"));
    QVERIFY2(m_browser.text(hill + " .day-summary").contains(keyed),
             qPrintable(m_browser.text(hill + " .day-summary")));
    // One picture: the reports lie under the band, on its time axis.
    const QJsonObject placed =
        m_browser
            .run(
                "const u = document.querySelector(arguments[0]);"
                "const band = u.querySelector('rect.band').getBoundingClientRect();"
                "const keyed = [...u.querySelectorAll('rect.keyed')].pop().getBoundingClientRect();"
                "const spot = [...u.querySelectorAll('circle.spot')].pop().getBoundingClientRect();"
                "return {bandBottom: band.bottom, spotTop: spot.top, bandRight: band.right,"
                "keyedRight: keyed.right, spotX: (spot.left + spot.right) / 2};",
                {hill})
            .toObject();
    QVERIFY(placed["spotTop"].toDouble() > placed["bandBottom"].toDouble());
    QVERIFY(placed["keyedRight"].toDouble() > placed["bandRight"].toDouble() - 6);
    QVERIFY(qAbs(placed["spotX"].toDouble() - placed["keyedRight"].toDouble()) < 20);
    // GET /api/fleet has each unit's day.
    const QJsonArray sites = m_fleet.request("GET", "/api/fleet").json()["sites"].toArray();
    for (const QJsonValue &site : sites)
        for (const QJsonValue &unit : site["units"].toArray())
            QCOMPARE(unit["day"]["keyed"].toString().size(), 240);
    shoot("fleet-day");
}

void TestFleetDay::silentSpellIsRed()
{
    const QString dale = unit("dale", "70001");
    QTRY_VERIFY_WITH_TIMEOUT(count(dale + " .day-picture rect.silent") >= 1, 300000);
    QVERIFY(m_browser.text(dale + " rect.silent title").startsWith("silent "));
    // Told as over, or as lasting while the unit is silent still.
    static const QRegularExpression silentOnce(
        QStringLiteral("; silent once, (last \\S.* to \\S|now since \\S)"));
    QVERIFY2(m_browser.text(dale + " .day-summary").contains(silentOnce),
             qPrintable(m_browser.text(dale + " .day-summary")));
    QCOMPARE(m_browser
                 .run("return getComputedStyle(document.querySelector(arguments[0])).fill;",
                      {dale + " rect.silent"})
                 .toString(),
             "rgb(204, 0, 0)");
    QCOMPARE(count(dale + " .day-picture circle"), 0); // no spot feed there
    QCOMPARE(count(dale + " .day-legend"), 0);
    // The time before it was first keyed is not silence; the keyed part is green.
    QCOMPARE(count(unit("hill", "50731") + " rect.silent"), 0);
    QCOMPARE(m_browser
                 .run("return getComputedStyle(document.querySelector(arguments[0])).fill;",
                      {dale + " rect.keyed"})
                 .toString(),
             "rgb(43, 138, 62)");
    shoot("fleet-day-silent");
}

// A site's change redraws its site from the "site" event, which has no days: the days stay.
void TestFleetDay::dayIsKeptAcrossTheSitesChanges()
{
    QCOMPARE(
        m_hill.request("PUT", "/api/units/65/memories/2", R"({"text":"NEW TEXT","repeat":120})")
            .status,
        200);
    const QString hill = unit("hill", "50731");
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.text(hill + " .memories").contains("NEW TEXT"), 15000);
    QVERIFY(m_browser.visible(hill + " .day-picture"));
    QVERIFY(count(hill + " circle.spot") >= 1);
}

// Over 4 KB, of another shape, or on a topic outside the contract: the day stays as the site
// said it. A spotter's name of markup is shown as text, from a day that came before its site
// said its status.
void TestFleetDay::whatIsNoDayIsRefused()
{
    const auto dayOfHill = [this] {
        for (const QJsonValue &site :
             m_fleet.request("GET", "/api/fleet").json()["sites"].toArray())
            if (site["name"] == "hill")
                return site["units"][0]["day"].toObject();
        return QJsonObject();
    };
    const QJsonObject kept = dayOfHill();
    // A day of its own, which would replace the site's if it were taken.
    const QByteArray keyed = '"' + QByteArray(180, '\x0f').toBase64() + '"';
    const QByteArray fresh = R"({"to":"2027-01-01T20:31:00Z","keyed":)" + keyed + '}';
    QByteArray large = fresh;
    large.insert(large.size() - 1, QByteArray(MaxDayPayload, ' '));
    QByteArray other = fresh;
    other.insert(other.size() - 1, R"(,"Heard":{})");
    QVERIFY(m_owner.publish(HillDay, large, false));
    QVERIFY(m_owner.publish(HillDay, other, false));
    QVERIFY(m_owner.publish(HillDay + "/x", fresh, false));
    QVERIFY(m_owner.publish("vesk/hill/day", fresh, false));
    // A site that says its status, with a day whose spotter is markup.
    const QByteArray markup = "<img id=injected>";
    QByteArray bins = "[15" + QByteArray(",null").repeated(71) + ']';
    // Its day and state come before it says its status: the page has the day once it is listed.
    QVERIFY(m_owner.publish("vesk/evil/1/state", R"({"connection":"connected"})", true));
    QVERIFY(m_owner.publish("vesk/evil/1/day",
                            R"({"to":"2027-01-01T20:31:00Z","keyed":)" + keyed +
                                R"(,"heard":{"bin_s":1200,"spotters":[{"spotter":")" + markup +
                                R"(","spots":1,"snr":)" + bins + R"(}],"others":0,"others_snr":)" +
                                bins + "}}",
                            true));
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains("vesk/evil/1/day"), 10000);
    QVERIFY(!m_browser.visible(".site[data-site=\"evil\"]"));
    QVERIFY(m_owner.publish("vesk/evil/status", "online", true));
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible(unit("evil", "1") + " .day-legend"), 15000);
    QCOMPARE(m_browser.text(unit("evil", "1") + " .day-legend"), QString::fromLatin1(markup));
    QVERIFY(!m_browser.run("return !!document.getElementById('injected');").toBool());
    // The refused ones went before it: the hill's day is as it was (or the site's next one).
    const QJsonObject now = dayOfHill();
    QVERIFY(now == kept || msOf(now["to"]) > msOf(kept["to"]));
    QVERIFY(now["heard"].isObject());
    for (const QByteArray topic : {"vesk/evil/1/day", "vesk/evil/1/state", "vesk/evil/status"})
        m_owner.publish(topic, {}, true);
    QTRY_VERIFY_WITH_TIMEOUT(!m_browser.visible(".site[data-site=\"evil\"]"), 10000);
}

// The site restarts: its first day has what was keyed and heard before, from the keying log
// (the message keying at the stop was closed into it) and the heard log.
void TestFleetDay::dayIsReadFromTheLogsAfterARestart()
{
    // The site's last day (the test published days of its own on the topic too).
    QJsonObject before;
    for (const Heard::Message &message : m_heard.on(HillDay))
        if (const auto day = checkedDay(message.payload); day && day->contains("heard"))
            before = *day;
    QVERIFY(m_hill.stop());
    const qsizetype days = m_heard.on(HillDay).size();
    QVERIFY(m_hill.launch({"--mqtt", m_broker.url(), "--site", "hill", "--mqtt-user", "hill",
                           "--mqtt-keepalive", "5", "--spots", m_spots.address(), "--spots-login",
                           "qz9tst"}));
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.on(HillDay).size() > days, 30000);
    const QJsonObject after = jsonOf(m_heard.on(HillDay)[days].payload);
    const int moved = int((msOf(after["to"]) - msOf(before["to"])) / 60000);
    QVERIFY(moved >= 0 && moved < 5);
    int keyed = 0;
    for (int i = moved; i < KeyingDay::Minutes - 1; ++i) {
        if (keyedAt(before, i)) {
            ++keyed;
            QVERIFY2(keyedAt(after, i - moved), qPrintable(QString::number(i)));
        }
    }
    QVERIFY(keyed >= 2);
    const QJsonValue spotter = after["heard"]["spotters"][0];
    QCOMPARE(spotter["spotter"].toString(), "KM3T-2");
    QVERIFY(spotter["spots"].toInt() >= before.value("heard")["spotters"][0]["spots"].toInt());
}

void TestFleetDay::phoneScreenCutsNothingOff()
{
    m_browser.setViewport(390, 844);
    QTRY_COMPARE_WITH_TIMEOUT(m_browser.run("return window.innerWidth;").toInt(), 390, 5000);
    const QString cut = m_browser.cutOff();
    QVERIFY(m_browser
                .run("return [...document.querySelectorAll('.day-picture')].every("
                     "p => p.getBoundingClientRect().right <= window.innerWidth);")
                .toBool());
    shoot("fleet-day-phone");
    m_browser.setViewport(1100, 900);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

QTEST_MAIN(TestFleetDay)
#include "tst_fleetday.moc"
