// SPDX-License-Identifier: GPL-3.0-or-later
// The fleet's page in a real headless Chromium: two vesk-web sites with a simulated unit each
// and one vesk-web --fleet, all on a real Mosquitto. The page shows both sites' units (desktop
// and phone screenshots in screenshots/), puts a beacon (of a third site) that falls silent
// first and red and back when it keys again, shows what a
// hostile site publishes as text only, turns a killed site offline, and survives a restart of
// the broker. Its API needs the login, as vesk-web's does.
#include "fleetsite.h"
#include "webdriver.h"

#include <QCoreApplication>

using namespace vesk::fleet;

// Drives one shared fleet page through a chain of steps that lean on each other. Qt Test runs the
// private slots in the order they are declared, and the broker, sites, fleet server and browser
// live in members from one slot to the next. The first browser slot logs in, and the later ones go
// on using that same open page. The slots that stop things come last: site-b stays dead once
// killed, and the broker restart is then checked with site-a.
class TestFleetPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void apiNeedsTheLogin();
    void showsBothSites();
    void siteChangeReachesThePage();
    void silentBeaconTurnsRedAndBack();
    void hostilePayloadIsShownAsText();
    void phoneScreenCutsNothingOff();
    void killedSiteTurnsOffline();
    void brokerRestartIsSurvived();

private:
    void shoot(const QString &name);
    // Other selectors are built by appending to this one, as in unit("site-b", "60001") + "
    // .title", so it must stay a single selector without commas.
    QString unit(const char *site, const char *unit) const
    {
        return QStringLiteral(".site[data-site=\"%1\"] .unit[data-unit=\"%2\"]").arg(site, unit);
    }
    // An element that does not exist counts as not having the class. A negated call therefore also
    // holds while the unit is absent, so pair it with a check that needs the element.
    bool hasClass(const QString &selector, const char *name)
    {
        return m_browser
            .run("const e = document.querySelector(arguments[0]); "
                 "return !!e && e.classList.contains(arguments[1]);",
                 {selector, name})
            .toBool();
    }
    // Site names in document order, which is the order the page shows its cards in; index 0 is the
    // first card.
    QStringList siteOrder()
    {
        return m_browser
            .run("return [...document.querySelectorAll('.site')].map(e => e.dataset.site);")
            .toVariant()
            .toStringList();
    }

    Broker m_broker;
    // Publishes straight to the broker, standing in for a site whose payloads the test writes
    // itself.
    MosquittoClient m_owner;
    WebSite m_siteA, m_siteB, m_siteC, m_fleet;
    WebDriver m_browser;
};

void TestFleetPage::initTestCase()
{
    // A skip here ends the whole test class, so no later slot runs without its broker or browser.
    if (Broker::program().isEmpty())
        QSKIP("mosquitto is not installed (scripts/install-deps.sh does)");
    if (WebDriver::driverProgram().isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        QSKIP("chromium and chromium-driver are not installed (scripts/install-deps.sh does)");
    // site-c is named to the broker now although it is started only by the silent beacon test.
    QVERIFY(m_broker.start({"site-a", "site-b", "site-c"}));
    QVERIFY(connectClient(m_owner, m_broker, "owner", {}, nullptr));
    QVERIFY(startFleet(m_fleet, m_broker));
    QVERIFY(startSite(m_siteA, m_broker, "site-a"));
    // Its own serial and model let the page's title be told from site-a's: "DA20 S/N 60001".
    QVERIFY(startSite(m_siteB, m_broker, "site-b", {}, {"--serial", "60001", "--model", "DA20"}));
    QVERIFY2(m_browser.start(1100, 900), qPrintable(m_browser.lastError()));
    QVERIFY(QDir().mkpath(QCoreApplication::applicationDirPath() + "/screenshots"));
}

// A QVERIFY that fails in here leaves only this helper: the failure is recorded, but the calling
// test runs on.
void TestFleetPage::shoot(const QString &name)
{
    QVERIFY(m_browser.screenshot(QCoreApplication::applicationDirPath() + "/screenshots/" + name +
                                 ".png"));
}

void TestFleetPage::apiNeedsTheLogin()
{
    QCOMPARE(m_fleet.request("GET", "/api/fleet", {}, {}, false).status, 401);
    QCOMPARE(
        m_fleet.request("GET", "/api/fleet", {}, {"Authorization: Bearer wrong"}, false).status,
        401);
    // With the login sent, the refusal is about the method: 405, not 401.
    QCOMPARE(m_fleet.request("POST", "/api/fleet").status, 405);
    // The page itself is served without a login, since it holds the login form.
    const HttpReply page = m_fleet.request("GET", "/", {}, {}, false);
    QCOMPARE(page.status, 200);
    QVERIFY(page.headers.value("content-security-policy").contains("script-src 'self'"));
    QCOMPARE(m_fleet.request("GET", "/../web-password", {}, {}, false).status, 404);
    // The sites reach the fleet through the broker in their own time, hence the wait. Exactly two
    // are expected, so this must run before site-c is started.
    QTRY_COMPARE_WITH_TIMEOUT(m_fleet.request("GET", "/api/fleet").json()["sites"].toArray().size(),
                              2, 20000);
    // A page that polls the fleet keeps its session cookie.
    const HttpReply in = m_fleet.request(
        "POST", "/api/login", "{\"password\":\"" + QByteArray(Password) + "\"}", {}, false);
    QCOMPARE(in.status, 200);
    QByteArray session;
    for (const QByteArray &cookie : in.cookies)
        if (cookie.contains("Max-Age=1800"))
            session = cookie.split(';').first();
    QVERIFY(!session.isEmpty());
    const HttpReply polled =
        m_fleet.request("GET", "/api/fleet", {}, {"Cookie: " + session}, false);
    QCOMPARE(polled.status, 200);
    QCOMPARE(polled.cookies.size(), 1);
    // The same session must come back with its full 1800 s, so each poll moves the expiry on.
    QVERIFY2(polled.cookies[0].startsWith(session + ";") &&
                 polled.cookies[0].contains("Max-Age=1800"),
             polled.cookies[0].constData());
}

void TestFleetPage::showsBothSites()
{
    m_browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(m_fleet.port));
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible("#login"), 10000);
    m_browser.type("#password", QString::fromLatin1(Password));
    m_browser.click("#login button[type=submit]");
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible(unit("site-a", "50731")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible(unit("site-b", "60001")), 20000);
    QCOMPARE(m_browser.text(unit("site-b", "60001") + " .title"), "DA20 S/N 60001");
    QVERIFY(m_browser.text(unit("site-a", "50731") + " .identity").contains("firmware 1.23"));
    QCOMPARE(m_browser.text(".site[data-site=\"site-a\"] .status"), "online");
    QVERIFY(!hasClass(unit("site-a", "50731"), "alarm"));
    shoot("fleet");
}

void TestFleetPage::siteChangeReachesThePage()
{
    QCOMPARE(
        m_siteA
            .request("PUT", "/api/units/65/memories/2", R"({"text":"VVV DE QZ 10M","repeat":120})")
            .status,
        200);
    // The site's API calls the unit 65, while the page knows it by its serial, 50731.
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.text(unit("site-a", "50731") + " .memories")
                                 .contains("VVV DE QZ 10M (every 120 s)"),
                             15000);
}

void TestFleetPage::silentBeaconTurnsRedAndBack()
{
    // A beacon that keys memory 1 every second (ten times the speed), falls silent 5 s after
    // it was opened and keys again 12 s later; its site calls 3 s without keying silent.
    QVERIFY(startSite(m_siteC, m_broker, "site-c", {"--silence-after", "3"},
                      {"--serial", "70001", "--beacon", "--keying-speedup", "10", "--memory",
                       "1:10:E", "--fall-silent-after", "5", "--silent-for", "12"}));
    const QString beacon = unit("site-c", "70001");
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible(beacon), 20000);
    // Silence starts at about 5 s, is called at about 5 + 3 = 8 s and ends at about 5 + 12 = 17 s.
    // The checks down to the screenshot need the alarm still on, so they have to fit in those 9 s
    // or so.
    QTRY_VERIFY_WITH_TIMEOUT(hasClass(beacon, "alarm"), 30000);
    QVERIFY2(m_browser.text(beacon + " .keying").startsWith("silent, last keyed "),
             qPrintable(m_browser.text(beacon + " .keying")));
    QCOMPARE(siteOrder().value(0), "site-c"); // alarms first
    const QString red = m_browser
                            .run("return getComputedStyle(document.querySelector(arguments[0]))"
                                 ".color;",
                                 {beacon + " .keying"})
                            .toString();
    // Computed colours are given in rgb() form, whatever notation the stylesheet uses.
    QCOMPARE(red, "rgb(204, 0, 0)");
    shoot("fleet-silent");
    QTRY_VERIFY_WITH_TIMEOUT(!hasClass(beacon, "alarm"), 40000);
    QVERIFY2(m_browser.text(beacon + " .keying").startsWith("keying, last keyed "),
             qPrintable(m_browser.text(beacon + " .keying")));
    // With the alarm gone, site-c must have left first place; index 0 is accepted only if it is
    // the sole site.
    QVERIFY(siteOrder().indexOf("site-c") > 0 || siteOrder().size() == 1);
}

void TestFleetPage::hostilePayloadIsShownAsText()
{
    // 23 characters, and no double quotes, so it can be pasted into the JSON string below. Parsed
    // as HTML it would create an element with the id looked up further down.
    const QByteArray markup = "<img src=x id=injected>"; // within the model's 32 characters
    QVERIFY(m_owner.publish("vesk/site-d/status", "online", true)); // listed once it says so
    QVERIFY(m_owner.publish("vesk/site-d/1/state",
                            R"({"model":")" + markup + R"(","connection":"connected"})", true));
    QVERIFY(m_owner.publish("vesk/site-d/1/memories",
                            R"({"memories":[{"slot":1,"text":"<script>alert(2)</script>"}]})",
                            true));
    QVERIFY(m_owner.publish("vesk/site-d/2/state", "not json", true));
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible(unit("site-d", "1")), 10000);
    QVERIFY(
        m_browser.text(unit("site-d", "1") + " .title").startsWith(QString::fromLatin1(markup)));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_browser.text(unit("site-d", "1") + " .memories").contains("<script>alert(2)</script>"),
        10000);
    QVERIFY(!m_browser.run("return !!document.getElementById('injected');").toBool());
    QVERIFY(!m_browser.visible(unit("site-d", "2")));
    // An empty retained payload makes the broker drop the message it holds for that topic. The
    // status goes last.
    for (const QByteArray topic : {"vesk/site-d/1/state", "vesk/site-d/1/memories",
                                   "vesk/site-d/2/state", "vesk/site-d/status"})
        m_owner.publish(topic, {}, true);
    // Its status cleared, the site is forgotten.
    QTRY_VERIFY_WITH_TIMEOUT(!m_browser.visible(".site[data-site=\"site-d\"]"), 10000);
}

void TestFleetPage::phoneScreenCutsNothingOff()
{
    m_browser.setViewport(390, 844);
    // The resize takes effect some time after the call, so the layout is measured only once the
    // page reports the new width.
    QTRY_COMPARE_WITH_TIMEOUT(m_browser.run("return window.innerWidth;").toInt(), 390, 5000);
    const QString cut = m_browser.cutOff();
    shoot("fleet-phone");
    // Restored before the verdict, because a failing QVERIFY2 returns at once and would leave the
    // phone size to the following tests.
    m_browser.setViewport(1100, 900);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

void TestFleetPage::killedSiteTurnsOffline()
{
    // A killed process cannot announce its own end, so the page has to learn of it another way.
    m_siteB.server.kill();
    const QString site = QStringLiteral(".site[data-site=\"site-b\"]");
    QTRY_COMPARE_WITH_TIMEOUT(m_browser.text(site + " .status"), QStringLiteral("offline"), 20000);
    QVERIFY(hasClass(site, "alarm"));
    // The alarm must mark the unit as well as its site.
    QVERIFY(hasClass(unit("site-b", "60001"), "alarm"));
    QCOMPARE(siteOrder().value(0), "site-b");
    shoot("fleet-offline");
}

void TestFleetPage::brokerRestartIsSurvived()
{
    m_broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible("#broker"), 20000);
    QVERIFY(m_broker.run());
    QTRY_VERIFY_WITH_TIMEOUT(!m_browser.visible("#broker"), 40000);
    // The site published itself again: a change made now reaches the page.
    QCOMPARE(m_siteA.request("PUT", "/api/units/65/memories/4", R"({"text":"AFTER","repeat":60})")
                 .status,
             200);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_browser.text(unit("site-a", "50731") + " .memories").contains("AFTER (every 60 s)"),
        40000);
    QCOMPARE(m_browser.text(".site[data-site=\"site-a\"] .status"), "online");
}

// The class has Q_OBJECT in a .cpp file, so the moc output is included below; Qt Test finds the
// slots through it.
QTEST_MAIN(TestFleetPage)
#include "tst_fleetpage.moc"
