// SPDX-License-Identifier: GPL-3.0-or-later
// The keying watch of vesk-web against qzsim as a beacon through the real QSerialPort: a beacon
// that falls silent turns silent within its bound and back when it keys again (API and
// WebSocket), the keying log across a restart of the server, the log's query refused when it
// is not one, and the page's "last keyed" line and red silent state in headless Chromium.
#include "webdriver.h"
#include "webserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkRequest>
#include <QWebSocket>

namespace {

// Memory 1 repeats every 20 s (keyed 10 times faster: every 2 s), or every interval; the
// others never.
QStringList beacon(int interval = 20)
{
    return {"--beacon",
            "--keying-speedup",
            "10",
            "--memory",
            QStringLiteral("1:%1:VVV").arg(interval),
            "--memory",
            "2:0:",
            "--memory",
            "3:0:",
            "--memory",
            "4:0:"};
}
constexpr int SilenceAfterS = 4;

// The keying events of a server's WebSocket, and the characters its echo events carried.
struct KeyingEvents {
    QWebSocket socket;
    QList<QJsonObject> events;
    QString echoed;

    bool open(const WebSite &site)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
            if (event["event"] == "keying")
                events << event;
            if (event["event"] == "echo")
                echoed += event["character"].toString();
        });
        QNetworkRequest request(
            QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(site.port)));
        request.setRawHeader("Authorization", "Bearer " + site.token);
        socket.open(request);
        QElapsedTimer clock;
        clock.start();
        while (socket.state() != QAbstractSocket::ConnectedState && clock.elapsed() < 10000)
            QTest::qWait(20);
        return socket.state() == QAbstractSocket::ConnectedState;
    }

    // The index of the first event from index from on in state; -1 while none.
    qsizetype find(const QString &state, qsizetype from = 0) const
    {
        for (qsizetype i = from; i < events.size(); ++i)
            if (events[i]["state"] == state)
                return i;
        return -1;
    }
};

qint64 msOf(const QJsonValue &time)
{
    return QDateTime::fromString(time.toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

QStringList texts(const QJsonValue &log)
{
    QStringList out;
    for (const QJsonValue &entry : log["entries"].toArray())
        out << entry["text"].toString();
    return out;
}

} // namespace

class TestWebKeying : public QObject {
    Q_OBJECT
private slots:
    void silentWithinItsBoundAndBackWhenKeyingResumes();
    void logSurvivesARestart();
    void keyingStateBelongsToItsSerial();
    void logQueryIsChecked_data();
    void logQueryIsChecked();
    void pageShowsLastKeyedAndSilentInRed();
    void silenceAfterIsChecked_data();
    void silenceAfterIsChecked();

private:
    WebSite m_querySite;
};

void TestWebKeying::silentWithinItsBoundAndBackWhenKeyingResumes()
{
    WebSite site;
    QVERIFY(site.start(beacon() + QStringList{"--fall-silent-after", "8", "--silent-for", "8"},
                       {"--silence-after", QString::number(SilenceAfterS)}));
    KeyingEvents keying;
    QVERIFY(keying.open(site));

    QTRY_VERIFY_WITH_TIMEOUT(keying.find("silent") >= 0, 30000);
    const QJsonObject silent = keying.events[keying.find("silent")];
    QCOMPARE(silent["silence_after"].toDouble(), double(SilenceAfterS));
    QCOMPARE(silent["last_message"].toString(), QStringLiteral("VVV"));
    // Silent once the bound has passed since the last character, and not much later: the
    // state is looked at every second (and the loaded machine gets a second more).
    const qint64 quietMs = msOf(silent["since"]) - msOf(silent["last_keyed"]);
    QVERIFY2(quietMs > SilenceAfterS * 1000 && quietMs < SilenceAfterS * 1000 + 3000,
             qPrintable(QString::number(quietMs)));
    const QJsonValue summary = site.request("GET", "/api/units").json()[0]["keying"];
    QCOMPARE(summary["state"].toString(), QStringLiteral("silent"));

    // The beacon repeats again after its quiet spell.
    QTRY_VERIFY_WITH_TIMEOUT(keying.find("keying", keying.find("silent")) >= 0, 30000);
    const QJsonObject back = keying.events[keying.find("keying", keying.find("silent"))];
    QVERIFY(msOf(back["last_keyed"]) > msOf(silent["since"]));
    QCOMPARE(site.request("GET", "/api/units").json()[0]["keying"]["state"].toString(),
             QStringLiteral("keying"));
    // Only what was keyed: the unit was not asked to key anything.
    QVERIFY(!site.wire().contains("P1"));
}

void TestWebKeying::logSurvivesARestart()
{
    // VVV every 3 s, so that the send below stands apart from it.
    WebSite site;
    QVERIFY(site.start(beacon(30)));
    KeyingEvents events;
    QVERIFY(events.open(site));
    QTRY_VERIFY_WITH_TIMEOUT(texts(site.request("GET", "/api/units/65/log").json()).size() >= 2,
                             40000);
    // A message the server stops in the middle of is kept as far as it was keyed.
    events.echoed.clear();
    QCOMPARE(
        site.request("POST", "/api/units/65/send", R"({"text": "PARIS PARIS", "speed": 6})").status,
        200);
    QTRY_VERIFY_WITH_TIMEOUT(events.echoed.size() >= 3, 10000);
    const QJsonArray before = site.request("GET", "/api/units/65/log").json()["entries"].toArray();
    QVERIFY(site.stop());

    QVERIFY(site.launch());
    const QJsonValue after = site.request("GET", "/api/units/65/log").json();
    const QJsonArray kept = after["entries"].toArray();
    QVERIFY2(kept.size() > before.size(), QJsonDocument(after.toObject()).toJson());
    for (qsizetype i = 0; i < before.size(); ++i)
        QCOMPARE(kept[i], before[i]);
    const QString cut = kept.last()["text"].toString();
    QVERIFY2(cut.startsWith("P") && QStringLiteral("PARIS PARIS").startsWith(cut), qPrintable(cut));
    // The last keyed time and message come back from the log before anything new is keyed.
    const QJsonValue keying = site.request("GET", "/api/units").json()[0]["keying"];
    QCOMPARE(keying["last_message"].toString(), cut);
    QVERIFY(keying["last_keyed"].isString());

    // The log goes on after the restart; since gives only the newer entries.
    const QString since = kept.last()["start"].toString();
    QTRY_COMPARE_WITH_TIMEOUT(
        texts(site.request("GET", "/api/units/65/log?since=" + since.toLatin1()).json()).value(0),
        QStringLiteral("VVV"), 30000);
}

// A unit replaced by another on the same port: the newcomer does not inherit the keying of the
// one before, which gets its own back when it returns.
void TestWebKeying::keyingStateBelongsToItsSerial()
{
    WebSite site;
    QVERIFY(site.start(beacon(30)));
    const auto keying = [&] { return site.request("GET", "/api/units").json()[0]; };
    QTRY_COMPARE_WITH_TIMEOUT(keying()["keying"]["last_message"].toString(), QStringLiteral("VVV"),
                              40000);
    const QString oldKeyed = keying()["keying"]["last_keyed"].toString();

    QVERIFY(site.startUnit({"--serial", "60000"}));
    QTRY_COMPARE_WITH_TIMEOUT(keying()["serial"].toString(), QStringLiteral("60000"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(keying()["state"].toString(), QStringLiteral("connected"), 20000);
    const QJsonValue newcomer = keying()["keying"];
    QCOMPARE(newcomer["last_message"].toString(), QString());
    QVERIFY2(newcomer["last_keyed"].isNull(), qPrintable(newcomer["last_keyed"].toString()));

    QVERIFY(site.startUnit(beacon(3000)));
    QTRY_COMPARE_WITH_TIMEOUT(keying()["serial"].toString(), QStringLiteral("50731"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(keying()["keying"]["last_message"].toString(), QStringLiteral("VVV"),
                              20000);
    QVERIFY(keying()["keying"]["last_keyed"].toString() >= oldKeyed);
}

void TestWebKeying::logQueryIsChecked_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("since without a time zone")
        << QByteArray("/api/units/65/log?since=2026-05-01T10:00:00") << 400
        << "since: give a time as 2026-05-01T10:00:00Z";
    QTest::newRow("since not a time") << QByteArray("/api/units/65/log?since=yesterday") << 400
                                      << "since: give a time as 2026-05-01T10:00:00Z";
    QTest::newRow("limit 0") << QByteArray("/api/units/65/log?limit=0") << 400
                             << "limit: a number from 1 to 1000";
    QTest::newRow("limit above the bound")
        << QByteArray("/api/units/65/log?limit=1001") << 400 << "limit: a number from 1 to 1000";
    QTest::newRow("another key") << QByteArray("/api/units/65/log?path=../../etc/passwd") << 400
                                 << "the log takes since and limit only";
    QTest::newRow("an overlong query")
        << QByteArray("/api/units/65/log?since=" + QByteArray(300, '1')) << 400
        << "the query is too long";
    QTest::newRow("no such unit") << QByteArray("/api/units/7/log") << 404 << "no unit 7";
    QTest::newRow("a time with its offset is taken")
        << QByteArray("/api/units/65/log?since=2026-05-01T12:00:00%2B02:00&limit=5") << 200
        << QString();
}

void TestWebKeying::logQueryIsChecked()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QString, error);
    if (m_querySite.port == 0) // one server for every row
        QVERIFY(m_querySite.start());
    const HttpReply reply = m_querySite.request("GET", path);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.error(), error);
    // Without a token, nothing.
    QCOMPARE(m_querySite.request("GET", path, {}, {}, false).status, 401);
}

void TestWebKeying::pageShowsLastKeyedAndSilentInRed()
{
    if (WebDriver::driverProgram().isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        QSKIP("chromium and chromium-driver are not installed (scripts/install-deps.sh does)");
    // The browser first: the beacon's time runs from the server's start.
    WebDriver browser;
    QVERIFY2(browser.start(1024, 900), qPrintable(browser.lastError()));
    WebSite site;
    QVERIFY(site.start(beacon() + QStringList{"--fall-silent-after", "15", "--silent-for", "8"},
                       {"--silence-after", QString::number(SilenceAfterS)}));
    browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(site.port));
    QTRY_VERIFY_WITH_TIMEOUT(
        browser.run("return !document.getElementById('login').hidden;").toBool(), 10000);
    browser.type("#password", QString::fromLatin1(Password));
    browser.click("#login button[type=submit]");
    const QString unit = QStringLiteral(".unit[data-port=\"65\"]");
    const QString shots = QCoreApplication::applicationDirPath() + "/screenshots/";
    QVERIFY(QDir().mkpath(shots));

    static const QRegularExpression lastKeyed(QStringLiteral("last keyed \\d+ s ago: VVV$"));
    QTRY_VERIFY_WITH_TIMEOUT(browser.text(unit + " .keying").contains(lastKeyed), 20000);
    QCOMPARE(browser.text(unit + " .keying-state").toLower(), QStringLiteral("keying"));
    QVERIFY(browser.screenshot(shots + "keying.png"));

    QTRY_COMPARE_WITH_TIMEOUT(browser.text(unit + " .keying-state").toLower(),
                              QStringLiteral("silent"), 30000);
    const QString red = browser
                            .run("return getComputedStyle(document.querySelector("
                                 "'.unit[data-port=\"65\"] .keying')).backgroundColor;")
                            .toString();
    QCOMPARE(red, QStringLiteral("rgb(204, 0, 0)"));
    QVERIFY(browser.screenshot(shots + "silent.png"));

    // The timeline of the last hour: the messages keyed, in green, and the silence since, in
    // red; on a phone's screen too.
    browser.click(unit + " .timeline button[data-hours=\"1\"]");
    QTRY_COMPARE_WITH_TIMEOUT(browser.text(unit + " .timeline-title"),
                              QStringLiteral("Keyed in the last 1 h"), 10000);
    const auto marks = [&](const QString &kind) {
        return browser
            .run("return document.querySelectorAll(arguments[0]).length;",
                 {unit + " .timeline-bar ." + kind})
            .toInt();
    };
    QTRY_VERIFY_WITH_TIMEOUT(marks("keyed") >= 2 && marks("silent") >= 1, 10000);
    QVERIFY(browser.text(unit + " .timeline-bar .keyed title").endsWith(": VVV"));
    QCOMPARE(browser
                 .run("return getComputedStyle(document.querySelector(arguments[0])).fill;",
                      {unit + " .timeline-bar .silent"})
                 .toString(),
             red);
    // The last mark is the silence that lasts until now, reaching the bar's end.
    QVERIFY(browser
                .run("const s = [...document.querySelectorAll(arguments[0])].pop();"
                     "return Number(s.getAttribute('x')) + Number(s.getAttribute('width')) > 999;",
                     {unit + " .timeline-bar .silent"})
                .toBool());
    browser.setViewport(390, 844);
    QTRY_COMPARE_WITH_TIMEOUT(browser.run("return window.innerWidth;").toInt(), 390, 5000);
    browser.run("document.querySelector(arguments[0]).scrollIntoView({block: 'start'});",
                {unit + " .identity"});
    QVERIFY(browser.screenshot(shots + "timeline-phone.png"));
    const QString cut = browser.cutOff();
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    browser.setViewport(1024, 900);

    QTRY_COMPARE_WITH_TIMEOUT(browser.text(unit + " .keying-state").toLower(),
                              QStringLiteral("keying"), 30000);
    QVERIFY(browser
                .run("return getComputedStyle(document.querySelector("
                     "'.unit[data-port=\"65\"] .keying')).backgroundColor;")
                .toString() != red);
}

void TestWebKeying::silenceAfterIsChecked_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("0") << "0";
    QTest::newRow("a week and a second") << "604801";
    QTest::newRow("not a number") << "soon";
    QTest::newRow("a fraction") << "1.5";
}

void TestWebKeying::silenceAfterIsChecked()
{
    QFETCH(QString, value);
    QProcess web;
    web.start(QStringLiteral(VESK_WEB_PATH), {"--silence-after", value});
    QVERIFY(web.waitForFinished(30000));
    QCOMPARE(web.exitCode(), 2);
    QCOMPARE(QString::fromLocal8Bit(web.readAllStandardError()).trimmed(),
             QStringLiteral("vesk-web: --silence-after %1: give whole seconds from 1 to 604800")
                 .arg(value));
}

QTEST_MAIN(TestWebKeying)
#include "tst_webkeying.moc"
