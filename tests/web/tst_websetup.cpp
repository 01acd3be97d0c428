// SPDX-License-Identifier: GPL-3.0-or-later
// The first password set on the page, against the real program: a server started without one
// logs a set-up code; with it, and only with it, a request straight from this machine stores the
// password and is logged in. Every other set-up is refused and stores nothing: a wrong code
// (slowed, and closing set-up after ten), a second one, one after --set-password, a forwarded
// request or the trusted proxy's, a peer of the network, another site's page, a short password,
// an overlong body.
#include "rawclient.h"

#include "setupcode.h"

#include <QLocale>
#include <QNetworkInterface>

using namespace vesk::web;

namespace {

QByteArray hostOf(const WebSite &site)
{
    return "127.0.0.1:" + QByteArray::number(site.port);
}

// The set-up code the server's log gives.
QByteArray setupCode(WebSite &site)
{
    static const QRegularExpression code(QStringLiteral("enter the set-up code ([A-Z0-9-]+),"));
    return code.match(QString::fromUtf8(site.log())).captured(1).toLatin1();
}

QByteArray setupBody(const QByteArray &code, const QByteArray &password)
{
    return R"({"code":")" + code + R"(","password":")" + password + "\"}";
}

HttpReply setUp(const WebSite &site, const QByteArray &body, const QList<QByteArray> &headers = {},
                const QHostAddress &from = {})
{
    return exchange(site.port, requestBytes("POST", "/api/setup", hostOf(site), headers, body),
                    from);
}

QJsonValue needed(const WebSite &site, const QList<QByteArray> &headers = {})
{
    return exchange(site.port, requestBytes("GET", "/api/setup", hostOf(site), headers))
        .json()["needed"];
}

bool passwordStored(const WebSite &site)
{
    return QFileInfo::exists(site.dataFolder() + "/web-password");
}

// A server without a password; its log gives a set-up code when offered is set.
std::unique_ptr<WebSite> freshSite(const QStringList &webArguments = {}, bool offered = true)
{
    auto site = std::make_unique<WebSite>();
    site->withPassword = false;
    if (!site->start({}, webArguments) || setupCode(*site).isEmpty() == offered)
        return nullptr;
    return site;
}

} // namespace

class TestWebSetup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void setUpStoresThePasswordAndLogsIn();
    void refusedSetUpStoresNothing_data();
    void refusedSetUpStoresNothing();
    void wrongCodesAreSlowedThenCloseSetUp();
    void passwordSetOnTheServerClosesSetUp();
    void trustedProxyIsNotThisMachine_data();
    void trustedProxyIsNotThisMachine();
    void peerOfTheNetworkIsNotThisMachine();

private:
    std::unique_ptr<WebSite> m_site; // without a password, for the refusals
};

void TestWebSetup::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German));
    m_site = freshSite();
    QVERIFY(m_site);
}

void TestWebSetup::setUpStoresThePasswordAndLogsIn()
{
    auto site = freshSite();
    QVERIFY(site);
    const QByteArray code = setupCode(*site);
    // The start line tells where to go and the command it replaces.
    QVERIFY2(site->log().contains(
                 QStringLiteral("no password is set in %1: open http://%2/ on this machine and "
                                "enter the set-up code %3, or set one on the server with vesk-web "
                                "--set-password --data-folder %1")
                     .arg(site->dataFolder(), QString::fromLatin1(hostOf(*site)),
                          QString::fromLatin1(code))
                     .toUtf8()),
             site->log());
    QCOMPARE(needed(*site), QJsonValue(true));
    const QByteArray chosen = "the first one of mine";
    const HttpReply stored = setUp(*site, setupBody(code, chosen));
    QCOMPARE(stored.status, 200);
    QVERIFY(passwordStored(*site));
    // Logged in as by a login: the session works at once (each request looks at the password
    // file first: the new password ends no session of its own set-up), the browser is a known
    // one.
    const QByteArray session = setCookie(stored, "vesk_session");
    QVERIFY2(session.contains("HttpOnly") && session.contains("SameSite=Strict"), session);
    QVERIFY(!setCookie(stored, "vesk_device").isEmpty());
    const HttpReply units = exchange(
        site->port, requestBytes("GET", "/api/units", hostOf(*site), {cookieHeader(session)}));
    QCOMPARE(units.status, 200);
    QCOMPARE(units.json()[0]["port"].toInt(), 65);
    // The code is spent: set-up is closed, a second one is refused, the password stays.
    QCOMPARE(needed(*site), QJsonValue(false));
    const HttpReply again = setUp(*site, setupBody(code, "somebody else's"));
    QCOMPARE(again.status, 409);
    QVERIFY2(again.error().contains("a password is set already"), qPrintable(again.error()));
    QCOMPARE(exchange(site->port,
                      requestBytes("POST", "/api/login", hostOf(*site), {}, loginBody(chosen)))
                 .status,
             200);
    QTRY_VERIFY_WITH_TIMEOUT(site->log().contains("set-up@127.0.0.1 stored the first password in"),
                             5000);
    QVERIFY(!site->log().contains(chosen));
    QCOMPARE(site->log().count(code), 1); // the start line's
}

void TestWebSetup::refusedSetUpStoresNothing_data()
{
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<QByteArray>("body"); // %CODE% stands for the right code
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    const QByteArray rightCode = setupBody("%CODE%", "a good password");
    QTest::newRow("a wrong code") << QList<QByteArray>{} << setupBody("K7MQX-4RTNV", "a good one")
                                  << 401 << "wrong set-up code";
    QTest::newRow("no code") << QList<QByteArray>{} << QByteArray(R"({"password":"a good one"})")
                             << 400 << "the set-up code is needed";
    QTest::newRow("not JSON") << QList<QByteArray>{} << QByteArray("code=%CODE%") << 400
                              << "one JSON object";
    QTest::newRow("a short password")
        << QList<QByteArray>{} << setupBody("%CODE%", "seven..") << 400 << "at least 8 characters";
    QTest::newRow("eight bytes, four characters")
        << QList<QByteArray>{} << setupBody("%CODE%", "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4") << 400
        << "at least 8 characters";
    QTest::newRow("a body over the bound")
        << QList<QByteArray>{} << setupBody("%CODE%", QByteArray(5 * 1024, 'x')) << 413 << "";
    QTest::newRow("another site's page") << QList<QByteArray>{"Origin: http://evil.example"}
                                         << rightCode << 403 << "from another site";
    QTest::newRow("forwarded for a client")
        << QList<QByteArray>{"X-Forwarded-For: 203.0.113.9"} << rightCode << 403
        << "only on the server's own machine";
    QTest::newRow("forwarded, the standard header")
        << QList<QByteArray>{"Forwarded: for=203.0.113.9"} << rightCode << 403
        << "only on the server's own machine";
    QTest::newRow("through a proxy that names itself")
        << QList<QByteArray>{"Via: 1.1 beacon-proxy"} << rightCode << 403
        << "only on the server's own machine";
}

void TestWebSetup::refusedSetUpStoresNothing()
{
    QFETCH(QList<QByteArray>, headers);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, said);
    body.replace("%CODE%", setupCode(*m_site));
    const HttpReply reply = setUp(*m_site, body, headers);
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.error().contains(said), qPrintable(reply.error()));
    QVERIFY(!passwordStored(*m_site));
    QCOMPARE(needed(*m_site), QJsonValue(true));
}

// Five wrong codes are free from one address, as failed logins are; then it waits. Ten in all,
// from any addresses, close set-up until a restart: the right code is refused then.
void TestWebSetup::wrongCodesAreSlowedThenCloseSetUp()
{
    auto site = freshSite();
    QVERIFY(site);
    const QHostAddress first(QStringLiteral("127.0.0.1")), second(QStringLiteral("127.0.0.2"));
    const QByteArray wrong = setupBody("K7MQX-4RTNV", "a good password");
    for (int attempt = 0; attempt < 5; ++attempt)
        QCOMPARE(setUp(*site, wrong, {}, first).status, 401);
    const HttpReply slowed =
        setUp(*site, setupBody(setupCode(*site), "a good password"), {}, first);
    QCOMPARE(slowed.status, 429);
    QVERIFY(slowed.headers.value("retry-after").toInt() >= 1);
    for (int attempt = 0; attempt < 4; ++attempt)
        QCOMPARE(setUp(*site, wrong, {}, second).status, 401);
    QCOMPARE(needed(*site), QJsonValue(true));
    const HttpReply tenth = setUp(*site, wrong, {}, second);
    QCOMPARE(tenth.status, 401);
    QVERIFY2(tenth.error().contains("set-up is closed now"), qPrintable(tenth.error()));

    const HttpReply right = setUp(*site, setupBody(setupCode(*site), "a good password"), {},
                                  QHostAddress(QStringLiteral("127.0.0.3")));
    QCOMPARE(right.status, 403);
    QVERIFY2(right.error().startsWith("set-up is closed until vesk-web restarts: set the password "
                                      "on the server with vesk-web --set-password"),
             qPrintable(right.error()));
    QCOMPARE(needed(*site), QJsonValue(false));
    QVERIFY(!passwordStored(*site));
    QTRY_VERIFY_WITH_TIMEOUT(site->log().contains("set-up closed after 10 wrong set-up codes"),
                             5000);
    QVERIFY2(site->log().contains("set-up@127.0.0.2 wrong set-up code (10 of 10)"), site->log());
}

// Stored by the command while the server runs: the page's set-up is closed, and its code
// overwrites nothing.
void TestWebSetup::passwordSetOnTheServerClosesSetUp()
{
    auto site = freshSite();
    QVERIFY(site);
    QCOMPARE(site->run({"--set-password"}, QByteArray(Password) + '\n'), QProcess::NormalExit);
    QCOMPARE(needed(*site), QJsonValue(false));
    const HttpReply reply = setUp(*site, setupBody(setupCode(*site), "a password of the page"));
    QCOMPARE(reply.status, 409);
    QCOMPARE(exchange(site->port,
                      requestBytes("POST", "/api/login", hostOf(*site), {}, loginBody(Password)))
                 .status,
             200);
}

void TestWebSetup::trustedProxyIsNotThisMachine_data()
{
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::newRow("naming its client") << QList<QByteArray>{"X-Forwarded-For: 203.0.113.9"};
    QTest::newRow("naming none") << QList<QByteArray>{};
}

// A reverse proxy on this machine forwards anyone's request from a loopback address: with a
// trusted proxy no set-up code is made (the log gives the command), and what comes from the
// proxy never sets the password, whatever it says of its client.
void TestWebSetup::trustedProxyIsNotThisMachine()
{
    QFETCH(QList<QByteArray>, headers);
    auto site = freshSite({"--trusted-proxy", "127.0.0.1"}, false);
    QVERIFY(site);
    QVERIFY2(site->log().contains("so every login is refused: set one on the server with vesk-web "
                                  "--set-password"),
             site->log());
    QCOMPARE(needed(*site, headers), QJsonValue(false));
    const HttpReply reply = setUp(*site, setupBody("K7MQX-4RTNV", "a good password"), headers);
    QCOMPARE(reply.status, 403);
    QVERIFY2(reply.error().contains("not through a proxy"), qPrintable(reply.error()));
    QVERIFY(!passwordStored(*site));
}

// A connection to the loopback listener from the machine's address on its network (as a
// forwarding rule or another network namespace would bring one): the right code, from a peer
// that is not loopback, sets nothing.
void TestWebSetup::peerOfTheNetworkIsNotThisMachine()
{
    QHostAddress network;
    for (const QHostAddress &address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            network = address;
    if (network.isNull())
        QSKIP("this machine has no IPv4 address but loopback");
    const HttpReply status =
        exchange(m_site->port, requestBytes("GET", "/api/setup", hostOf(*m_site)), network);
    QCOMPARE(status.status, 200);
    QCOMPARE(status.json()["needed"], QJsonValue(false));
    const HttpReply reply =
        setUp(*m_site, setupBody(setupCode(*m_site), "a good password"), {}, network);
    QCOMPARE(reply.status, 403);
    QVERIFY2(reply.error().contains("only on the server's own machine"), qPrintable(reply.error()));
    QVERIFY(!passwordStored(*m_site));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_site->log().contains("refused POST /api/setup from " + network.toString().toLatin1()),
        5000);
}

QTEST_MAIN(TestWebSetup)
#include "tst_websetup.moc"
