// SPDX-License-Identifier: GPL-3.0-or-later
// Attacks on who may use vesk-web, against the real program and qzsim: text that would put
// control characters into a unit, pages of other sites (Host), sessions that outlive their
// logout, expiry or password, login floods from many addresses or from the owner's own, and a
// server started without a password. Each attack is refused and nothing reaches the unit.
#include "rawclient.h"

#include "loginthrottle.h"
#include "webapi.h"

#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace vesk::web;

namespace {

// Every 127.x.x.x address reaches the same machine, so connecting from a different n makes the
// server see a different client. The last octet must stay within 0 to 255. The tests below use
// separate ranges, such as 10 to 49 and 100 to 139.
QHostAddress loopback(int n)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

QByteArray hostOf(const WebSite &site)
{
    return "127.0.0.1:" + QByteArray::number(site.port);
}

// Has no line end, so it fits into a header list; a caller that builds raw bytes has to add the
// line break itself.
QByteArray tokenHeader(const WebSite &site)
{
    return "Authorization: Bearer " + site.token;
}

// Sends the site's own Host, so a refusal comes from the password or the throttle and not from the
// Host check. Without `from`, no particular source address is asked for.
HttpReply login(const WebSite &site, const QByteArray &password, const QHostAddress &from = {},
                const QList<QByteArray> &headers = {})
{
    return exchange(site.port,
                    requestBytes("POST", "/api/login", hostOf(site), headers, loginBody(password)),
                    from);
}

// Takes whole header lines, not just cookies: the logout test passes a bearer token here. The
// Origin is the server's own address.
std::unique_ptr<QWebSocket> events(const WebSite &site, const QList<QByteArray> &cookie)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QByteArray &line : cookie) {
        // Splits at the first colon only, so a value may hold further colons: "Cookie: a=b:c"
        // becomes the name "Cookie" and the value "a=b:c".
        const qsizetype colon = line.indexOf(':');
        headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return openEvents(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(site.port)),
                      "http://" + hostOf(site), headers);
}

// Gives null when the server does not start, so callers check the result before use. Tests that
// flood the login take a site of their own, which keeps their failures out of the counts of the
// shared one.
std::unique_ptr<WebSite> newSite()
{
    auto site = std::make_unique<WebSite>();
    if (!site->start())
        return nullptr;
    return site;
}

// The wire stays as it was for a while.
bool wireUnchanged(const WebSite &site, qsizetype lines)
{
    // A write to the unit could follow the HTTP reply, so the count is compared only after 400 ms.
    // The number of lines is compared, not their content.
    QTest::qWait(400);
    return site.wire().size() == lines;
}

} // namespace

// Qt Test runs the slots in the order of declaration and calls each _data slot before the test it
// feeds. Tests on the shared site must leave it usable for the next ones, above all with the usual
// password.
class TestWebAuthAttacks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_site.reset(); }
    void controlCharactersNeverReachTheUnit_data();
    void controlCharactersNeverReachTheUnit();
    void foreignHostIsRefused_data();
    void foreignHostIsRefused();
    void sessionCookieRenewedWithUse();
    void logoutClosesTheWebSocket();
    void newPasswordEndsEverySession();
    void webSocketKeepsItsSessionUntilItCloses();
    void throttleSources_data();
    void throttleSources();
    void floodFromManyAddressesIsSlowed();
    void concurrentFloodIsHeardTwentyTimes();
    void sharedAddressCannotLockTheOwnerOut();
    void floodDoesNotSlowTheUnit();
    void refusalsAreLoggedAtAPace();
    void noPasswordIsSaidAndEveryLoginRefused();

private:
    // Shared by the tests that need no fresh login counts. If initTestCase fails, Qt Test runs
    // none of the test functions, so they use the pointer without checking it.
    std::unique_ptr<WebSite> m_site;
};

void TestWebAuthAttacks::initTestCase()
{
    // Applies to this process only, and so to the WebApi that one test runs in here, not to the
    // server started as a program.
    QLocale::setDefault(QLocale(QLocale::German));
    m_site = newSite();
    QVERIFY(m_site);
}

void TestWebAuthAttacks::controlCharactersNeverReachTheUnit_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    // The start of the expected error text. The message shows control characters escaped as \xNN,
    // names the first one found and counts its position from 1.
    QTest::addColumn<QString>("named");

    QTest::newRow("memory with NUL and escape")
        << QByteArray("PUT") << QByteArray("/api/units/65/memories/1")
        << QByteArray(R"({"text":"Q\u0000R\u001bV","repeat":30})")
        << R"(message "Q\x00R\x1bV" holds the control character U+0000 at position 2)";
    QTest::newRow("send with delete")
        << QByteArray("POST") << QByteArray("/api/units/65/send")
        << QByteArray(R"({"text":"AB\u007f"})")
        << R"(message "AB\x7f" holds the control character U+007f at position 3)";
    QTest::newRow("send with tab") << QByteArray("POST") << QByteArray("/api/units/65/send")
                                   << QByteArray(R"({"text":"A\tB"})")
                                   << R"(message "A\x09B" holds the control character U+0009)";
    // In UTF-8 each of these characters takes two bytes, but the error counts characters, so
    // U+0080 after the Q is still at position 2.
    QTest::newRow("memory with C1 controls")
        << QByteArray("PUT") << QByteArray("/api/units/65/memories/1")
        << QByteArray(R"({"text":"Q\u0080R\u0085V","repeat":30})")
        << R"(message "Q\x80R\x85V" holds the control character U+0080 at position 2)";
    // U+009B is the one-character form of ESC [, so together with "2J" it would be a terminal's
    // command to clear the screen.
    QTest::newRow("send with a C1 escape")
        << QByteArray("POST") << QByteArray("/api/units/65/send")
        << QByteArray(R"({"text":"AB\u009b2J"})")
        << R"(message "AB\x9b2J" holds the control character U+009b at position 3)";
    QTest::newRow("memory file with an escaped C1 control")
        << QByteArray("PUT") << QByteArray("/api/units/65/memory-file")
        << QByteArray("VESK memory file 1\ntone 800\noutput-mode 1\nreverse off\n"
                      "memory 1 repeat 30 text \"OK\"\nmemory 2 repeat 30 text \"Q\\x85R\"\n"
                      "memory 3 repeat 30 text \"OK\"\nmemory 4 repeat 30 text \"OK\"\n")
        << R"(memory file: line 6: message "Q\x85R" holds the control character U+0085)";
    QTest::newRow("memory file with an escaped NUL")
        << QByteArray("PUT") << QByteArray("/api/units/65/memory-file")
        << QByteArray("VESK memory file 1\ntone 800\noutput-mode 1\nreverse off\n"
                      "memory 1 repeat 30 text \"OK\"\nmemory 2 repeat 30 text \"Q\\x00R\"\n"
                      "memory 3 repeat 30 text \"OK\"\nmemory 4 repeat 30 text \"OK\"\n")
        << R"(memory file: line 6: message "Q\x00R" holds the control character U+0000)";
}

void TestWebAuthAttacks::controlCharactersNeverReachTheUnit()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, named);
    const qsizetype lines = m_site->wire().size();
    const HttpReply reply = m_site->request(method, path, body);
    QCOMPARE(reply.status, 400);
    QVERIFY2(reply.error().startsWith(named), qPrintable(reply.error()));
    // The status alone would not show that nothing was sent before the refusal.
    QVERIFY(wireUnchanged(*m_site, lines));
}

void TestWebAuthAttacks::foreignHostIsRefused_data()
{
    QTest::addColumn<QByteArray>("host"); // "-" for none
    QTest::addColumn<bool>("webSocket");
    QTest::addColumn<int>("status");

    // The test replaces %PORT% with the port of the running server, so here the name alone is
    // wrong.
    QTest::newRow("another site's name") << QByteArray("evil.example:%PORT%") << false << 403;
    QTest::newRow("another site's name, WebSocket")
        << QByteArray("evil.example:%PORT%") << true << 403;
    // Begins with "localhost", so a check that compared only the start of the name would accept
    // it.
    QTest::newRow("a name that ends like localhost")
        << QByteArray("localhost.evil.example") << false << 403;
    // Also a loopback address, but only the Host text differs: the connection itself still goes to
    // the server's real address.
    QTest::newRow("an address the server does not listen on")
        << QByteArray("127.0.0.2:%PORT%") << false << 403;
    QTest::newRow("no Host") << QByteArray("-") << false << 403;
    QTest::newRow("the listening address") << QByteArray("127.0.0.1:%PORT%") << false << 200;
    QTest::newRow("the listening address, WebSocket")
        << QByteArray("127.0.0.1:%PORT%") << true << 101;
    // Host names are compared without regard to case, so the odd spelling has to be accepted.
    QTest::newRow("localhost") << QByteArray("LocalHost:%PORT%") << false << 200;
}

void TestWebAuthAttacks::foreignHostIsRefused()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, webSocket);
    QFETCH(int, status);
    host.replace("%PORT%", QByteArray::number(m_site->port));
    // Built by hand so that the Host line can be left out or hold any text.
    QByteArray bytes = webSocket ? QByteArray("GET /api/events HTTP/1.1\r\n") +
                                       "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                       "Sec-WebSocket-Version: 13\r\n"
                                 : QByteArray("GET /api/units HTTP/1.1\r\n");
    if (host != "-")
        bytes += "Host: " + host + "\r\n";
    // A valid token goes with every row, so a 403 can only be about the Host and not about a
    // missing login. The second line break is the empty line that ends the headers.
    bytes += tokenHeader(*m_site) + "\r\n\r\n";
    const HttpReply reply = exchange(m_site->port, bytes);
    QCOMPARE(reply.status, status);
    if (status == 403)
        QVERIFY2(reply.error().contains("not this server"), qPrintable(reply.error()));
}

void TestWebAuthAttacks::sessionCookieRenewedWithUse()
{
    const HttpReply in = login(*m_site, Password);
    QCOMPARE(in.status, 200);
    const QByteArray session = setCookie(in, SessionCookieName);
    QVERIFY2(session.contains("Max-Age=1800"), session);
    const HttpReply used = exchange(
        m_site->port, requestBytes("GET", "/api/units", hostOf(*m_site), {cookieHeader(session)}));
    QCOMPARE(used.status, 200);
    const QByteArray renewed = setCookie(used, SessionCookieName);
    // The part before the first semicolon is the cookie's name and value. It has to stay equal:
    // use extends the lifetime of the same session and does not start a new one.
    QCOMPARE(renewed.split(';').first(), session.split(';').first());
    QVERIFY2(renewed.contains("; Max-Age=1800") && renewed.contains("; HttpOnly"), renewed);
}

void TestWebAuthAttacks::logoutClosesTheWebSocket()
{
    const HttpReply in = login(*m_site, Password);
    const QByteArray cookie = cookieHeader(setCookie(in, SessionCookieName));
    auto session = events(*m_site, {cookie});
    QCOMPARE(session->state(), QAbstractSocket::ConnectedState);
    // Serves as the control: if logout closed every socket, this one would drop too. It is looked
    // at only after the session's socket has closed, so it had the same time to do so.
    auto script = events(*m_site, {tokenHeader(*m_site)});
    QCOMPARE(script->state(), QAbstractSocket::ConnectedState);
    const HttpReply out = exchange(
        m_site->port, requestBytes("POST", "/api/logout", hostOf(*m_site), {cookie}, "{}"));
    QCOMPARE(out.status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(session->state(), QAbstractSocket::UnconnectedState, 10000);
    // A script's socket belongs to no session.
    QCOMPARE(script->state(), QAbstractSocket::ConnectedState);
}

void TestWebAuthAttacks::newPasswordEndsEverySession()
{
    const QByteArray cookie = cookieHeader(setCookie(login(*m_site, Password), SessionCookieName));
    auto socket = events(*m_site, {cookie});
    QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    const QByteArray changed = "another beacon password";
    // A second run of the program changes the password while the server keeps running, so the
    // server has to notice the change by itself.
    QCOMPARE(m_site->run({"--set-password"}, changed + '\n'), QProcess::NormalExit);
    // The old cookie must fail on the very next request, whereas the open socket below is given up
    // to 10 s to close.
    const HttpReply old =
        exchange(m_site->port, requestBytes("GET", "/api/units", hostOf(*m_site), {cookie}));
    QCOMPARE(old.status, 401);
    QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(login(*m_site, changed).status, 200);
    // Later tests log in to the shared site with Password, so it is put back, and the next line
    // waits until the server accepts it.
    QCOMPARE(m_site->run({"--set-password"}, QByteArray(Password) + '\n'), QProcess::NormalExit);
    QTRY_COMPARE_WITH_TIMEOUT(login(*m_site, Password).status, 200, 10000);
}

// In the server itself, with sessions that expire after 1.5 s without use: an open WebSocket
// keeps its session (a wall display that only listens), which expires once the socket is
// closed. Expiry is time passing: the test lets the idle time pass.
void TestWebAuthAttacks::webSocketKeepsItsSessionUntilItCloses()
{
    QTemporaryDir data;
    Credentials credentials(data.path());
    QString why;
    QVERIFY2(credentials.setPassword(Password, &why), qPrintable(why));
    WebConfig config;
    config.site = SiteAddress(QHostAddress::LocalHost, false, {}, {});
    config.sessionIdleMs = 1500;
    WebApi api(credentials, config);
    auto *listener = new QTcpServer;
    QVERIFY(listener->listen(QHostAddress::LocalHost));
    // listen() was given no port, so the system picked a free one, which the URLs below need.
    const quint16 port = listener->serverPort();
    // Declared after api and credentials and therefore destroyed before them, so the server is
    // gone before the handlers it calls.
    HttpServer server(listener, api.handlers(), false);

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(base + "/api/login"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // The client is asynchronous, and the wait on the next line keeps this thread's event loop
    // running. A blocking client would hold up the listening socket that was created in the same
    // thread.
    std::unique_ptr<QNetworkReply> reply(network.post(request, loginBody(Password)));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QByteArray cookie;
    // Qt joins the Set-Cookie headers with line feeds.
    for (const QByteArray &line : reply->rawHeader("Set-Cookie").split('\n'))
        if (line.startsWith(SessionCookieName))
            cookie = line.split(';').first();
    QVERIFY(!cookie.isEmpty());
    auto socket = openEvents(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(port)),
                             base.toLatin1(), {{"Cookie", cookie}});
    QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    // Gives 0 when no answer comes within 10 s, which matches neither expected status. Each call
    // also counts as use of the session, so none is made during the waits.
    const auto units = [&] {
        QNetworkRequest get(QUrl(base + "/api/units"));
        get.setRawHeader("Cookie", cookie);
        std::unique_ptr<QNetworkReply> answer(network.get(get));
        if (!QTest::qWaitFor([&] { return answer->isFinished(); }, 10000))
            return 0;
        return answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    // qWaitFor returns true as soon as the socket leaves the connected state. Negated, the check
    // passes only if the socket stays open for the full 4.5 s, three times the idle time.
    QVERIFY(!QTest::qWaitFor([&] { return socket->state() != QAbstractSocket::ConnectedState; },
                             3 * 1500));
    QCOMPARE(units(), 200);
    socket->close();
    QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 10000);
    // The request just made renewed the session, so the idle time has to pass once more, now
    // without a socket. 4.5 s leaves a wide margin over 1.5 s.
    QTest::qWait(3 * 1500);
    QCOMPARE(units(), 401);
}

void TestWebAuthAttacks::throttleSources_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("source");

    QTest::newRow("IPv4") << "192.0.2.7"
                          << "192.0.2.7";
    // A socket that serves both protocols reports IPv4 clients in this form. Both spellings have
    // to share one count, or a client would get a second set of free attempts.
    QTest::newRow("IPv4 written as IPv6") << "::ffff:192.0.2.7"
                                          << "192.0.2.7";
    // One IPv6 client commonly has a whole /64 to choose addresses from, so the lower 64 bits
    // (aaaa:bbbb:cccc:dddd) are dropped. Counted singly, each new address would start afresh.
    QTest::newRow("IPv6: its /64") << "2001:db8:1:2:aaaa:bbbb:cccc:dddd"
                                   << "2001:db8:1:2::/64";
    QTest::newRow("IPv6: the same /64") << "2001:db8:1:2::1"
                                        << "2001:db8:1:2::/64";
    QTest::newRow("IPv6: the next /64") << "2001:db8:1:3::1"
                                        << "2001:db8:1:3::/64";
}

void TestWebAuthAttacks::throttleSources()
{
    QFETCH(QString, address);
    QFETCH(QString, source);
    QCOMPARE(throttleSource(QHostAddress(address)), source);
}

// 200 wrong passwords from 40 addresses, five each (as many as one address may fail freely).
void TestWebAuthAttacks::floodFromManyAddressesIsSlowed()
{
    auto site = newSite();
    QVERIFY(site);
    // Fetched before the flood, because afterwards a login without a device cookie is refused even
    // with the right password.
    const QByteArray device = cookieHeader(setCookie(login(*site, Password), DeviceCookieName));
    int heard = 0, slowed = 0;
    for (int address = 0; address < 40; ++address)
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int status = login(*site, "guess", loopback(10 + address)).status;
            // 401 means the password was checked and found wrong, 429 that it was turned away
            // without a check.
            QVERIFY2(status == 401 || status == 429, qPrintable(QString::number(status)));
            (status == 401 ? heard : slowed) += 1;
        }
    qInfo("200 wrong logins from 40 addresses: %d heard, %d refused unheard (429)", heard, slowed);
    // No address goes beyond its own five free failures, so only the bound shared by all addresses
    // can hold this number down.
    QVERIFY(heard <= LoginThrottle::GlobalFailures);
    QCOMPARE(heard + slowed, 200);
    // The owner's browser is not held up by the flood; a new one waits like the guessers.
    QCOMPARE(login(*site, Password, loopback(60), {device}).status, 200);
    // Address 61 has not failed before, so its 429 comes from the failures of all the others.
    QCOMPARE(login(*site, Password, loopback(61)).status, 429);
}

// 40 addresses guess at once, each until the server refuses it for the failures of all: the
// checks under way count towards the bound, so exactly as many are heard as the bound allows.
void TestWebAuthAttacks::concurrentFloodIsHeardTwentyTimes()
{
    auto site = newSite();
    QVERIFY(site);
    // Written by all guessers at once, hence atomic. Here `refused` counts answers that are
    // neither 401 nor 429, a missing answer included, and has to stay 0.
    std::atomic<int> heard = 0, refused = 0, finished = 0;
    std::vector<std::thread> guessers;
    const quint16 port = site->port;
    for (int i = 0; i < 40; ++i)
        guessers.emplace_back([&heard, &refused, &finished, port, i] {
            const QByteArray bytes =
                requestBytes("POST", "/api/login", "127.0.0.1:" + QByteArray::number(port), {},
                             loginBody("guess"));
            QElapsedTimer clock;
            clock.start();
            // Ends the guesser even if the server never refuses it. An exchange begun just before
            // 30 s may take 10 s more, which still fits the 60 s wait below.
            while (clock.elapsed() < 30000) {
                const HttpReply reply = exchange(port, bytes, loopback(100 + i), {}, 10000);
                if (reply.status == 401)
                    ++heard;
                // Only a refusal for the whole server ends the loop. A 429 for this address's own
                // wait is simply tried again, so a guesser does not give up while the shared bound
                // still has room.
                if (reply.status == 429 && reply.error().contains("on this server"))
                    break;
                if (reply.status != 401 && reply.status != 429)
                    ++refused;
            }
            ++finished;
        });
    // The server's log is read meanwhile: a full pipe would hold the server up.
    QTRY_COMPARE_WITH_TIMEOUT(int(finished), 40, 60000);
    for (std::thread &guesser : guessers)
        guesser.join();
    qInfo("40 addresses guessing at once: %d heard", int(heard));
    QCOMPARE(int(refused), 0);
    QCOMPARE(int(heard), LoginThrottle::GlobalFailures);
}

// One wrong password each time the wait ends, from the owner's own address.
void TestWebAuthAttacks::sharedAddressCannotLockTheOwnerOut()
{
    auto site = newSite();
    QVERIFY(site);
    const QHostAddress shared = loopback(20);
    const QByteArray device =
        cookieHeader(setCookie(login(*site, Password, shared), DeviceCookieName));
    // These use up the free failures of the address, so the rounds below run while it is already
    // being slowed.
    for (int attempt = 0; attempt < 5; ++attempt)
        QCOMPARE(login(*site, "guess", shared).status, 401);
    int ownerIn = 0;
    for (int round = 0; round < 5; ++round) {
        const int guess = login(*site, "guess", shared).status;
        QVERIFY(guess == 401 || guess == 429);
        // The owner logs in straight after each guess, from the same address, and only the device
        // cookie tells the two apart.
        ownerIn += login(*site, Password, shared, {device}).status == 200 ? 1 : 0;
    }
    qInfo("owner sharing the guesser's address: %d of 5 logins in", ownerIn);
    QCOMPARE(ownerIn, 5);
    QVERIFY(device.startsWith("Cookie: vesk_device="));
    // Guessing stays slow: without the device cookie, with a made-up one, or with the owner's
    // (its own failures count). Guessed on until the wait is long enough to look at.
    const auto slowed = [&](const QList<QByteArray> &headers) {
        // After a short 429 it sleeps for the Retry-After time, so the next guess is heard, fails
        // and lengthens the wait. It stops at 3 s or more, which leaves the checks after it time
        // to run within that wait. A missing header reads as 0.
        for (int attempt = 0; attempt < 12; ++attempt) {
            const HttpReply reply = login(*site, "guess", shared, headers);
            const int wait = reply.headers.value("retry-after").toInt();
            if (reply.status == 429 && wait >= 3)
                return true;
            if (reply.status == 429)
                QTest::qWait(wait * 1000);
        }
        return false;
    };
    QVERIFY(slowed({}));
    // Even the right password gets 429 here, so the wait is applied before the password counts.
    QCOMPARE(login(*site, Password, shared).status, 429);
    QCOMPARE(login(*site, Password, shared, {"Cookie: vesk_device=made-up"}).status, 429);
    QVERIFY(slowed({device}));
    // The device cookie has a count of its own. Once failures made with it have built up a wait,
    // the right password has to wait as well.
    QCOMPARE(login(*site, Password, shared, {device}).status, 429);
}

// While 16 clients send wrong passwords as fast as they are answered, the unit's info (two
// exchanges with the unit) keeps its pace: each within FloodBoundMs.
void TestWebAuthAttacks::floodDoesNotSlowTheUnit()
{
    constexpr qint64 FloodBoundMs = 1500;
    auto site = newSite();
    QVERIFY(site);
    // Returns the times in ascending order, or a single -1 if one request fails. Checking that
    // first() is not negative thus covers all twelve, and last() is the slowest.
    const auto infoTimes = [&site] {
        QList<qint64> times;
        for (int i = 0; i < 12; ++i) {
            QElapsedTimer clock;
            clock.start();
            // No answer within readReply's 15 s, or a refusal, counts as -1.
            if (site->request("GET", "/api/units/65").status != 200)
                return QList<qint64>{-1};
            times.append(clock.elapsed());
        }
        std::sort(times.begin(), times.end());
        return times;
    };
    const QList<qint64> calm = infoTimes();
    QVERIFY(calm.first() >= 0);

    std::atomic<bool> stop = false;
    std::atomic<int> answered = 0;
    std::vector<std::thread> guessers;
    const quint16 port = site->port;
    for (int i = 0; i < 16; ++i)
        guessers.emplace_back([&stop, &answered, port, i] {
            while (!stop) {
                const QByteArray bytes =
                    requestBytes("POST", "/api/login", "127.0.0.1:" + QByteArray::number(port), {},
                                 loginBody("guess"));
                // Status 0 stands for no answer. Any other status counts, so refusals by the
                // throttle are included.
                if (exchange(port, bytes, loopback(100 + i), {}, 10000).status != 0)
                    ++answered;
            }
        });
    // Gives the flood time to build up before the first measurement.
    QTest::qWait(500);
    const QList<qint64> flooded = infoTimes();
    // Nothing is checked until the threads are joined: a failing QVERIFY returns at once, and
    // destroying a std::thread that is still joinable ends the whole program.
    stop = true;
    for (std::thread &guesser : guessers)
        guesser.join();
    qInfo("GET /api/units/65 calm: median %lld ms, max %lld ms; during a flood of 16 clients "
          "(%d logins answered): median %lld ms, max %lld ms",
          calm[calm.size() / 2], calm.last(), int(answered), flooded.value(flooded.size() / 2),
          flooded.last());
    QVERIFY(flooded.first() >= 0);
    QVERIFY2(flooded.last() < FloodBoundMs, qPrintable(QString::number(flooded.last())));
}

// A client that sends refused requests by the hundred gets a bounded number of log lines, and
// the server says how many it left out.
void TestWebAuthAttacks::refusalsAreLoggedAtAPace()
{
    // The shared log already holds lines from earlier tests, so only what comes after this point
    // is counted.
    const qsizetype before = m_site->log().size();
    // Sent in batches, each whole before its answers are read (and within one address's share of
    // the connections), so that they come well within a second even on a slow machine.
    constexpr int Batch = 25, Sent = 6 * Batch;
    QElapsedTimer clock;
    clock.start();
    for (int sent = 0; sent < Sent; sent += Batch) {
        // Destroyed at the end of each round, which closes the 25 connections before the next
        // batch opens its own.
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < Batch; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            QVERIFY(m_site->send(*sockets.back(), "GET", "/api/units", {}, {}, false));
        }
        for (const auto &socket : sockets)
            QCOMPARE(readReply(*socket).status, 401);
    }
    // Rounded up to whole seconds: 400 ms gives 1 and 1200 ms gives 2.
    const qint64 seconds = clock.elapsed() / 1000 + 1;
    // Lets more than a second pass, so that the refusal sent next falls into a new second and the
    // number of omitted lines can be reported.
    QTest::qWait(1100);
    QCOMPARE(m_site->request("GET", "/api/units", {}, {}, false).status, 401);
    QTRY_VERIFY_WITH_TIMEOUT(m_site->log().mid(before).contains("were not logged"), 5000);
    const QByteArray logged = m_site->log().mid(before);
    const qsizetype lines = logged.count("refused GET /api/units");
    // Allows 20 lines for each second begun and 20 more for the request after the pause. A run of
    // 400 ms may thus log 2 * 20 = 40 lines.
    QVERIFY2(lines <= (seconds + 1) * 20, qPrintable(QString::number(lines)));
    // Needed on a slow machine: from 7 seconds on the bound above is 160, which all 150 requests
    // would pass even if every one were logged.
    QVERIFY(lines < Sent);
}

void TestWebAuthAttacks::noPasswordIsSaidAndEveryLoginRefused()
{
    QTemporaryDir data;
    QProcess server;
    // Port 0 lets the system choose a free port, which is then read from the log. The data folder
    // is new and empty, so no password exists.
    server.start(m_site->program,
                 {"--listen", "127.0.0.1:0", "--data-folder", data.path(), "--port", "64"});
    QByteArray log;
    static const QRegularExpression listening(QStringLiteral("listening on http://[^:]+:(\\d+)/"));
    // Each read hands out only new output, so it is appended. QTRY evaluates the condition several
    // times, and without the collected text "ready" could be lost, as could the line with the
    // port.
    QTRY_VERIFY_WITH_TIMEOUT((log += server.readAllStandardError()).contains("ready"), 20000);
    const quint16 port = quint16(listening.match(QString::fromUtf8(log)).captured(1).toUInt());
    // The command it gives sets the password where this server reads it (run below).
    const QString command = "vesk-web --set-password --data-folder " + data.path();
    const QString hint = QStringLiteral("no password is set in %1, so every login is refused: set "
                                        "one on the server with %2")
                             .arg(data.path(), command);
    QVERIFY2(log.contains(("or set one on the server with " + command).toUtf8()), log);
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
    const HttpReply units = exchange(port, requestBytes("GET", "/api/units", host));
    QCOMPARE(units.status, 401);
    QCOMPARE(units.json()["password_set"], QJsonValue(false));
    QCOMPARE(units.error(), hint);
    // The empty password is tried as well, since it must not count as equal to a password that was
    // never set.
    for (const QByteArray &password : {QByteArray(""), QByteArray("anything at all")}) {
        const HttpReply in =
            exchange(port, requestBytes("POST", "/api/login", host, {}, loginBody(password)));
        QCOMPARE(in.status, 401);
        QVERIFY2(in.error().contains("no password is set"), qPrintable(in.error()));
    }
    // Set while the server runs: logins are heard from then on.
    QProcess set;
    set.start(m_site->program, {"--set-password", "--data-folder", data.path()});
    set.write(QByteArray(Password) + '\n');
    // Closing the input tells the program that nothing follows the line with the password.
    set.closeWriteChannel();
    QVERIFY(set.waitForFinished(60000));
    // Tried repeatedly, because the running server may need a moment to take up the new password.
    QTRY_COMPARE_WITH_TIMEOUT(
        exchange(port, requestBytes("POST", "/api/login", host, {}, loginBody(Password))).status,
        200, 10000);
    // Asks the server to end instead of killing it, so the check below also shows that it stops on
    // request within 10 s.
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

QTEST_MAIN(TestWebAuthAttacks)
#include "tst_webauthattacks.moc"
