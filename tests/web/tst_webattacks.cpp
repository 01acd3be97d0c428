// SPDX-License-Identifier: GPL-3.0-or-later
// Requests that vesk-web must refuse: each is answered plainly (or the connection closed),
// nothing reaches the unit's wire, and the server goes on serving.
#include "rawclient.h"
#include "webserver.h"

#include <QCryptographicHash>

#include <QFileInfo>
#include <QLocale>
#include <QNetworkRequest>
#include <QWebSocket>

namespace {

// The parameters, then the memories for the keying watch.
const QList<QByteArray> StartUp{"L", "M", "N", "O", "J1", "K1", "J2", "K2", "J3", "K3", "J4", "K4"};

// The extra text goes in before the blank line that ends the headers, so it must be whole header
// lines, each with its own line end. Empty text gives an upgrade without a token or an Origin.
QByteArray wsUpgrade(const QByteArray &extra)
{
    return "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
           "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n" +
           extra + "\r\n";
}

// Sends the bytes exactly as given on a connection of their own, since a client library would
// correct or reject the malformed ones. Without a connection the reply is empty and the caller's
// status check fails.
HttpReply raw(const WebSite &site, const QByteArray &bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, site.port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(bytes);
    return readReply(socket, 5000);
}

// The end of each test on the shared server. A failed comparison leaves only this function, but
// QTest records it against the running test.
void stillServing(WebSite &site)
{
    QTest::qWait(300);
    // The wire must hold the start-up read and nothing more, from the first test to the last. A
    // test that sends a real command through m_site would therefore fail here and in each later
    // test that calls this; such a test needs a site of its own.
    QCOMPARE(site.wire(), StartUp);
    QCOMPARE(site.request("GET", "/api/units").status, 200);
}

} // namespace

class TestWebAttacks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_site.reset(); }
    void refused_data();
    void refused();
    void loggedOutSessionIsRefused();
    void malformedWebSocketFrameClosesOnlyThatClient();
    void failedLoginsSlowDown();
    void loginCookieAndStoredSecrets();
    void openAddressNeedsAPassword();
    void anyAddressFollowsTheMachine();
    void revokedTokenIsRefusedAndItsWebSocketClosed_data();
    void revokedTokenIsRefusedAndItsWebSocketClosed();
    void knownBrowserOutlivesARestart();

private:
    // One server for the whole class, so that each refusal is also followed by further work for
    // the same process. knownBrowserOutlivesARestart uses its own, as it stops the server.
    std::unique_ptr<WebSite> m_site;
};

void TestWebAttacks::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German));
    m_site = std::make_unique<WebSite>();
    QVERIFY(m_site->start());
}

void TestWebAttacks::refused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    // A placeholder: refused() puts the site's real token in its place. Rows with this line have a
    // good token, so their refusal must have another reason.
    const QByteArray token = "Authorization: Bearer %TOKEN%\r\n";
    const QByteArray send = "POST /api/units/65/send HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QByteArray body = R"({"text":"E"})";
    // 12 is the exact size of {"text":"E"}. The blank line is part of this text, so it has to come
    // last among the headers.
    const QByteArray length = "Content-Length: 12\r\n\r\n";
    QTest::newRow("no token") << send + length + body << 401;
    QTest::newRow("wrong token") << send + "Authorization: Bearer wrong\r\n" + length + body << 401;
    QTest::newRow("made-up cookie")
        << send + "Cookie: vesk_session=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n" + length +
               body
        << 401;
    // The token is good and yet the answer is 403: a page of another site must not act through a
    // browser, whatever login comes with the request.
    QTest::newRow("foreign origin")
        << send + token + "Origin: http://evil.example\r\n" + length + body << 403;
    // Browsers send "null" for pages without an origin of their own, such as a sandboxed frame. It
    // must not be taken for a missing header.
    QTest::newRow("null origin") << send + token + "Origin: null\r\n" + length + body << 403;
    // An origin is scheme, host and port together, so the right host on port 1 is still foreign.
    QTest::newRow("origin on another port")
        << send + token + "Origin: http://127.0.0.1:1\r\n" + length + body << 403;
    // Login needs no token, but the Origin is checked there too. The length 14 fits the body
    // {"password":1}.
    QTest::newRow("foreign origin at login")
        << QByteArray("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example"
                      "\r\nContent-Length: 14\r\n\r\n{\"password\":1}")
        << 403;
    // Only the length is announced and no body follows: the server must answer from the number
    // 5000, which is over 4096, without waiting for the bytes.
    QTest::newRow("body over 4 KB") << send + token + "Content-Length: 5000\r\n\r\n" << 413;
    // Firmware has its own bound, and 200000 is beyond it. Here too the announced length alone
    // decides.
    QTest::newRow("firmware over the bound")
        << "POST /api/units/65/firmware?confirm=yes HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token +
               "Content-Length: 200000\r\n\r\n"
        << 413;
    // The chunks are well formed, but the server takes only bodies whose length is stated
    // beforehand, hence 411.
    QTest::newRow("chunked body") << send + token +
                                         "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
                                  << 411;
    // 17000 characters are over the 16384 allowed. There is no token in this request, and 431
    // instead of 401 shows that the size is judged before the login.
    QTest::newRow("headers over 16 KB") << send + "X-Fill: " + QByteArray(17000, 'a') + "\r\n\r\n"
                                        << 431;
    QTest::newRow("bad length") << send + token + "Content-Length: -1\r\n\r\n" << 400;
    QTest::newRow("malformed request line") << QByteArray("HELLO\r\n\r\n") << 400;
    // No token is sent, and the answer is still 404: such a path is simply unknown. The next row
    // writes the dots as %2e and must end the same way.
    QTest::newRow("dot-dot path")
        << QByteArray("GET /../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 404;
    QTest::newRow("encoded dot-dot")
        << QByteArray("GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 404;
    // With %2F the slashes are hidden until the name is decoded, so the name has to be checked
    // after decoding. The token is good, which leaves the name as the reason.
    QTest::newRow("backup outside the folder")
        << "GET /api/units/65/backups/..%2F..%2Fetc%2Fpasswd HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
               token + "\r\n"
        << 404;
    QTest::newRow("backup dot name")
        << "GET /api/units/65/backups/.bkp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token + "\r\n"
        << 404;
    QTest::newRow("WebSocket without token") << wsUpgrade({}) << 401;
    // The upgrade is a GET that browsers let any page make, so the Origin must be checked for it
    // as well, even with a good token.
    QTest::newRow("WebSocket from another site")
        << wsUpgrade(token + "Origin: http://evil.example\r\n") << 403;
}

void TestWebAttacks::refused()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    // Rows without the placeholder pass through unchanged.
    request.replace("%TOKEN%", m_site->token);
    const HttpReply reply = raw(*m_site, request);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.error().isEmpty());
    // The header belongs on refusals too, including those for requests that could not even be
    // parsed.
    QVERIFY(reply.headers.value("content-security-policy").contains("frame-ancestors 'none'"));
    stillServing(*m_site);
}

void TestWebAttacks::loggedOutSessionIsRefused()
{
    const HttpReply login = m_site->request(
        "POST", "/api/login", R"({"password":")" + QByteArray(Password) + "\"}", {}, false);
    QCOMPARE(login.status, 200);
    // Set-Cookie carries attributes after the first semicolon; a browser sends back only the name
    // and value before it.
    const QByteArray cookie = "Cookie: " + login.headers.value("set-cookie").split(';').first();
    // Shows first that the cookie works without a token. Otherwise the 401 after the logout would
    // prove nothing.
    QCOMPARE(m_site->request("GET", "/api/units", {}, {cookie}, false).status, 200);
    QCOMPARE(m_site->request("POST", "/api/logout", "{}", {cookie}, false).status, 200);
    // The cookie is sent again although the browser would have dropped it: the session has to end
    // on the server, not just in the browser.
    QCOMPARE(m_site->request("POST", "/api/units/65/play/1", "{}", {cookie}, false).status, 401);
    stillServing(*m_site);
}

void TestWebAttacks::malformedWebSocketFrameClosesOnlyThatClient()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_site->port);
    QVERIFY(socket.waitForConnected(5000));
    socket.write(wsUpgrade("Authorization: Bearer " + m_site->token + "\r\n"));
    QByteArray handshake;
    // The reply may arrive in pieces, so each try appends what has come until the blank line is
    // there.
    QTRY_VERIFY((handshake += socket.readAll()).contains("\r\n\r\n"));
    QVERIFY(handshake.startsWith("HTTP/1.1 101"));
    // An unmasked frame with a reserved opcode and a length beyond the bytes sent.
    socket.write(QByteArray::fromHex("7f7f00000000ffffffff"));
    // The frame announces 4294967295 bytes that never come. The server has to close on the frame's
    // head and not wait for the rest.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    stillServing(*m_site);
}

void TestWebAttacks::failedLoginsSlowDown()
{
    const QByteArray wrong = R"({"password":"guess"})";
    // Five wrong passwords in a row are still answered with 401; the delay begins with the attempt
    // after them.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(m_site->request("POST", "/api/login", wrong, {}, false).status, 401);
    // From now on the address waits; even the right password is not heard meanwhile.
    const HttpReply slowed = m_site->request(
        "POST", "/api/login", R"({"password":")" + QByteArray(Password) + "\"}", {}, false);
    // 429 for the right password as well: an answer that differed would tell a guesser, even
    // during the wait, that the guess was right.
    QCOMPARE(slowed.status, 429);
    QVERIFY(slowed.headers.contains("retry-after"));
    // A little over a second, which is enough for the wait after five failures to run out.
    QTest::qWait(1100);
    QCOMPARE(m_site
                 ->request("POST", "/api/login", R"({"password":")" + QByteArray(Password) + "\"}",
                           {}, false)
                 .status,
             200);
    stillServing(*m_site);
}

void TestWebAttacks::loginCookieAndStoredSecrets()
{
    const HttpReply login = m_site->request(
        "POST", "/api/login", R"({"password":")" + QByteArray(Password) + "\"}", {}, false);
    const QByteArray cookie = login.headers.value("set-cookie");
    QVERIFY2(cookie.contains("; HttpOnly") && cookie.contains("; SameSite=Strict"), cookie);
    // A browser does not send a Secure cookie back over plain HTTP to an ordinary address, so with
    // that attribute the login would not last.
    QVERIFY(!cookie.contains("Secure")); // plain HTTP here
    QFile password(m_site->dataFolder() + "/web-password");
    QVERIFY(password.open(QIODevice::ReadOnly));
    // Mode 0600: nothing for the group or others.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Any single bit for the group or others makes the masked value differ from none.
    QCOMPARE(password.permissions() & others, QFileDevice::Permissions());
    QVERIFY(password.permissions() & QFileDevice::WriteUser);
    const QByteArray stored = password.readAll();
    // The file holds an Argon2id hash in its usual text form, with the method's name in front. The
    // password cannot be read back from it, only checked against it.
    QVERIFY2(stored.startsWith("$argon2id$"), stored);
    QVERIFY(!stored.contains(Password));
    QFile tokens(m_site->dataFolder() + "/web-tokens");
    QVERIFY(tokens.open(QIODevice::ReadOnly));
    // The token is handed out once; the file has only what is needed to recognise it.
    QVERIFY(!tokens.readAll().contains(m_site->token));
}

void TestWebAttacks::openAddressNeedsAPassword()
{
    // A folder with nothing in it, so no password is set. That, together with an address open to
    // the network, is what the server refuses.
    QTemporaryDir empty;
    QProcess server;
    server.start(m_site->program,
                 {"--listen", "0.0.0.0:0", "--data-folder", empty.path(), "--port", "64"});
    // The server has to end by itself. One that was listening would still be running after 20 s.
    QVERIFY(server.waitForFinished(20000));
    QCOMPARE(server.exitCode(), 2);
    QVERIFY(server.readAllStandardError().contains("refusing to listen on 0.0.0.0"));
}

namespace {

// A command in the network namespace of process pid; its standard output.
QByteArray inNamespace(qint64 pid, const QStringList &command)
{
    // Only the network is entered (-n); files and processes stay those of this machine, so its own
    // curl and ip can be used. If the command fails or hangs, the output is empty or incomplete
    // and the caller's comparison fails.
    QProcess process;
    process.start(QStringLiteral("nsenter"),
                  QStringList{"-t", QString::number(pid), "-n", "--"} + command);
    process.waitForFinished(15000);
    return process.readAllStandardOutput();
}

} // namespace

// Listening on any address in a network namespace of its own: the Host of an address the
// machine gains while the server runs (DHCP, a late Wi-Fi, an IPv6 privacy address) is taken
// at once, without a restart.
void TestWebAttacks::anyAddressFollowsTheMachine()
{
    // Tried with a harmless command first. Any result but 0, also when unshare is not installed,
    // skips the test.
    if (QProcess::execute(QStringLiteral("unshare"), {"--net", "true"}) != 0)
        QSKIP("no network namespace can be made here (not root?)");
    QProcess server;
    // sh takes the first argument after its script as $0, the program, and the rest as "$@". exec
    // puts the server in the shell's place, so the process id known here is the server's own. A
    // new namespace starts with lo down, so it is brought up first. The data folder has a
    // password, without which this address would be refused.
    server.start(QStringLiteral("unshare"),
                 {"--net", "sh", "-c", R"(ip link set lo up && exec "$0" "$@")", m_site->program,
                  "--listen", "0.0.0.0:0", "--data-folder", m_site->dataFolder(), "--port", "64"});
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += server.readAllStandardError()).contains("ready"), 20000);
    // Port 0 lets the system choose a free port, so the number has to be read from the log.
    static const QRegularExpression listening(QStringLiteral("listening on http://[^:]+:(\\d+)/"));
    const QString port = listening.match(QString::fromUtf8(log)).captured(1);
    QVERIFY2(!port.isEmpty(), log);
    const auto status = [&](const QString &host) {
        return inNamespace(server.processId(),
                           {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                            "Host: " + host + ':' + port, "http://127.0.0.1:" + port + '/'});
    };
    // Refused while the machine lacks the address. The same request after "ip addr add" gives 200,
    // so nothing but the new address can have made the difference.
    QCOMPARE(status("192.0.2.77"), QByteArray("403"));
    inNamespace(server.processId(), {"ip", "addr", "add", "192.0.2.77/32", "dev", "lo"});
    QCOMPARE(status("192.0.2.77"), QByteArray("200"));
    inNamespace(server.processId(), {"ip", "addr", "add", "2001:db8::77/128", "dev", "lo"});
    QCOMPARE(status("[2001:db8::77]"), QByteArray("200"));
    // The neighbouring address was never added and stays refused: the server follows the real list
    // and has not opened up to every Host.
    QCOMPARE(status("192.0.2.78"), QByteArray("403"));
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

void TestWebAttacks::revokedTokenIsRefusedAndItsWebSocketClosed_data()
{
    QTest::addColumn<bool>("fromThePage"); // DELETE /api/tokens/ID, else vesk-web --revoke-token
    QTest::newRow("through the API") << true;
    QTest::newRow("on the command line while the server runs") << false;
}

// A second token, listed by its id (never the token), a WebSocket opened with each; the second
// is revoked: its requests are refused, its WebSocket closes, the other token's stays.
void TestWebAttacks::revokedTokenIsRefusedAndItsWebSocketClosed()
{
    QFETCH(bool, fromThePage);
    QByteArray token;
    // The command runs beside the server on the same data folder, so the server must accept a
    // token that was added after its start.
    QCOMPARE(m_site->run({"--new-token"}, {}, &token), QProcess::NormalExit);
    token = token.trimmed();
    // The id is worked out here independently: the first 12 hex digits of the token's SHA-256. The
    // line end had to be trimmed before, or the hash would be another one.
    const QByteArray id =
        QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex().left(12);
    const HttpReply listed = m_site->request("GET", "/api/tokens");
    QCOMPARE(listed.status, 200);
    QVERIFY2(listed.body.contains("\"id\":\"" + id + "\"") && !listed.body.contains(token),
             listed.body);
    QByteArray cli;
    m_site->run({"--list-tokens"}, {}, &cli);
    QVERIFY2(cli.contains(id + "  20"), cli);

    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(m_site->port));
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(m_site->port);
    // Both WebSockets are opened before the revocation and differ only in their token, so the
    // second shows that no more than needed is closed.
    auto revoked = openEvents(url, origin, {{"Authorization", "Bearer " + token}});
    auto kept = openEvents(url, origin, {{"Authorization", "Bearer " + m_site->token}});
    QCOMPARE(revoked->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(kept->state(), QAbstractSocket::ConnectedState);
    if (fromThePage) {
        QCOMPARE(m_site->request("DELETE", "/api/tokens/" + id).status, 200);
        // The token is already gone, so revoking it again finds nothing and says so.
        QCOMPARE(m_site->request("DELETE", "/api/tokens/" + id).status, 404);
    } else {
        int code = -1;
        // Another process changes the data folder here, and the running server has to notice that
        // by itself.
        QCOMPARE(m_site->run({"--revoke-token", id}, {}, nullptr, &code), QProcess::NormalExit);
        QCOMPARE(code, 0);
    }
    // An open WebSocket sends no further login, so refusing new requests is not enough: the server
    // must close it.
    QTRY_COMPARE_WITH_TIMEOUT(revoked->state(), QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(kept->state(), QAbstractSocket::ConnectedState);
    const HttpReply refused =
        exchange(m_site->port, requestBytes("GET", "/api/units", "127.0.0.1",
                                            {"Authorization: Bearer " + token}));
    QCOMPARE(refused.status, 401);
    QVERIFY(!m_site->request("GET", "/api/tokens").body.contains(id));
}

// The owner's browser logs in, the server restarts, and a flood from 20 addresses fills the
// bound over all of them: the browser is still known (its device's hash is in the data folder,
// mode 0600) and logs in, a browser never seen waits.
void TestWebAttacks::knownBrowserOutlivesARestart()
{
    // A site of its own, since this test restarts the server and uses up the bound on failed
    // logins, which would lock out the other tests.
    WebSite site;
    QVERIFY(site.start());
    const auto login = [&site](const QByteArray &password, int from,
                               const QList<QByteArray> &headers) {
        return exchange(site.port,
                        requestBytes("POST", "/api/login",
                                     "127.0.0.1:" + QByteArray::number(site.port), headers,
                                     loginBody(password)),
                        QHostAddress(QStringLiteral("127.0.0.%1").arg(from)));
    };
    const QByteArray device = cookieHeader(setCookie(login(Password, 2, {}), "vesk_device"));
    QVERIFY(device.startsWith("Cookie: vesk_device="));
    QVERIFY(site.stop());
    QVERIFY(site.launch());
    for (int address = 0; address < 20; ++address)
        QCOMPARE(login("guess", 100 + address, {}).status, 401);
    QCOMPARE(login(Password, 3, {}).status, 429);
    QCOMPARE(login(Password, 3, {device}).status, 200);
    QFile devices(site.dataFolder() + "/web-devices");
    QVERIFY(devices.open(QIODevice::ReadOnly));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(devices.permissions() & others, QFileDevice::Permissions());
    // "Cookie: vesk_device=" is 8 and 12 characters long, so mid(20) leaves the cookie's value,
    // which must not stand in the file.
    QVERIFY(!devices.readAll().contains(device.mid(20)));
}

QTEST_MAIN(TestWebAttacks)
#include "tst_webattacks.moc"
