// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web behind the manual's reverse proxy: a real nginx, started here on a free loopback
// port with the manual's own configuration and a certificate made for the test, in front of
// the real program with the manual's options. Logins, actions and the WebSocket of events go
// through it as a browser's would; the client's address is the one nginx saw, and only
// nginx's X-Forwarded-For is believed.
#include "rawclient.h"

#include "access.h"

#include <QLocale>
#include <QStandardPaths>
#include <QTcpServer>

#include <unistd.h>

using namespace vesk::web;

namespace {

QHostAddress loopback(int n)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

// The sbin directories are often not in an ordinary user's PATH, so they are searched second. The
// result is empty when the program is in neither place.
QString findProgram(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin"}) : found;
}

quint16 freePort()
{
    QTcpServer probe;
    // Listening without a port number lets the system pick an unused one. The probe closes on
    // return, which frees the port for nginx to bind; 0 means that listening failed.
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// The first ```nginx block of the vesk-web manual.
QByteArray readmeConfiguration()
{
    QFile readme(QStringLiteral(VESK_SOURCE_DIR "/docs/vesk-web.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = readme.readAll();
    const qsizetype start = text.indexOf("```nginx\n");
    // 9 is the length of the opening fence with its newline, so the text begins on the line after
    // it. The newline before the closing fence is left out. A missing fence gives an empty result,
    // which fails at the first replacement in initTestCase.
    const qsizetype end = text.indexOf("\n```", start + 9);
    return start < 0 || end < 0 ? QByteArray() : text.mid(start + 9, end - start - 9);
}

} // namespace

// The tests share one vesk-web and one nginx, and so one log. Addresses 6 to 9 each belong to a
// single test, so a log line or a failure count left by one cannot decide another.
class TestWebProxy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginThroughTheProxy();
    void actionThroughTheProxyNamesTheClient();
    void eventsThroughTheProxy();
    void forwardedForBelievedOnlyFromTheProxy();
    void guessersBehindTheProxyAreCountedApart();

private:
    // The Host header carries the proxy's own name and port, matching the public URL given to
    // vesk-web. The certificate goes along because this side speaks TLS; the direct request to
    // m_site.port is plain HTTP and does without.
    HttpReply viaProxy(const QByteArray &method, const QByteArray &path,
                       const QList<QByteArray> &headers, const QByteArray &body,
                       const QHostAddress &from) const
    {
        return exchange(m_proxyPort,
                        requestBytes(method, path, "localhost:" + QByteArray::number(m_proxyPort),
                                     headers, body),
                        from, m_ca);
    }
    // Scheme, host and port as in --public-url but without the trailing slash, since an Origin has
    // no path.
    QByteArray origin() const { return "https://localhost:" + QByteArray::number(m_proxyPort); }
    QByteArray loginCookie(const QHostAddress &from);

    QTemporaryDir m_dir;
    WebSite m_site;
    QProcess m_nginx;
    quint16 m_proxyPort = 0;
    QList<QSslCertificate> m_ca;
};

void TestWebProxy::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German));
    const QString nginx = findProgram(QStringLiteral("nginx"));
    const QString openssl = findProgram(QStringLiteral("openssl"));
    if (nginx.isEmpty() || openssl.isEmpty())
        QSKIP("nginx and openssl are not installed (scripts/install-deps.sh installs them)");
    const QString dir = m_dir.path();
    // The certificate signs itself, so it also serves as the CA list in m_ca. The key is left
    // unencrypted so that nginx can start without a passphrase, and the subjectAltName is what
    // clients check the host name localhost against.
    QCOMPARE(
        QProcess::execute(openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                    "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                                    "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"}),
        0);
    m_ca = QSslCertificate::fromPath(dir + "/cert.pem");
    QVERIFY(!m_ca.isEmpty());

    // The port is chosen before either program starts: vesk-web needs it for its public URL, while
    // nginx can only be configured once m_site.port is known.
    m_proxyPort = freePort();
    QVERIFY(m_proxyPort != 0);
    QVERIFY(
        m_site.start({}, {"--public-url", QStringLiteral("https://localhost:%1/").arg(m_proxyPort),
                          "--trusted-proxy", "127.0.0.1"}));

    QByteArray site = readmeConfiguration();
    const QList<QPair<QByteArray, QByteArray>> local{
        {"listen 443 ssl;", "listen 127.0.0.1:" + QByteArray::number(m_proxyPort) + " ssl;"},
        {"/etc/ssl/certs/beacon.example.pem", (dir + "/cert.pem").toUtf8()},
        {"/etc/ssl/private/beacon.example.key", (dir + "/key.pem").toUtf8()},
        {"server_name beacon.example;", "server_name localhost;"},
        {"proxy_pass http://127.0.0.1:8080;",
         "proxy_pass http://127.0.0.1:" + QByteArray::number(m_site.port) + ';'}};
    for (const auto &[from, to] : local) {
        // A line that has changed in the manual fails here by name; otherwise the replacement
        // would silently do nothing and leave nginx with, say, port 443.
        QVERIFY2(site.contains(from), from);
        site.replace(from, to);
    }
    QFile siteFile(dir + "/vesk-web.conf");
    QVERIFY(siteFile.open(QIODevice::WriteOnly) && siteFile.write(site) == site.size());
    siteFile.close();
    // Started by root, nginx would hand its workers to an unprivileged account, which cannot enter
    // the temporary directory. With the daemon off, nginx stays the process that m_nginx started,
    // so state() and terminate() act on it.
    const QByteArray main = QByteArray(geteuid() == 0 ? "user root;\n" : "") +
                            "daemon off;\nworker_processes 1;\npid " + dir.toUtf8() +
                            "/nginx.pid;\nerror_log " + dir.toUtf8() +
                            "/error.log;\nevents { worker_connections 128; }\n"
                            "http { access_log off; include " +
                            dir.toUtf8() + "/vesk-web.conf; }\n";
    QFile mainFile(dir + "/nginx.conf");
    QVERIFY(mainFile.open(QIODevice::WriteOnly) && mainFile.write(main) == main.size());
    mainFile.close();
    m_nginx.setProcessChannelMode(QProcess::MergedChannels);
    m_nginx.start(nginx, {"-p", dir + "/", "-c", dir + "/nginx.conf", "-e", dir + "/error.log"});
    QVERIFY(m_nginx.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    bool up = false;
    // Only a finished TLS handshake, checked against m_ca, counts as up. The wait between tries
    // runs the event loop, which lets m_nginx notice an early exit, such as after a configuration
    // error, and end the loop before the 20 s are over.
    while (!up && clock.elapsed() < 20000 && m_nginx.state() == QProcess::Running) {
        QSslSocket probe;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(m_ca);
        probe.setSslConfiguration(config);
        probe.connectToHostEncrypted("localhost", m_proxyPort);
        up = probe.waitForEncrypted(2000);
        if (!up)
            QTest::qWait(100);
    }
    QVERIFY2(up, m_nginx.readAll());
}

void TestWebProxy::cleanupTestCase()
{
    // This also runs when initTestCase skipped or failed, possibly before nginx was started.
    if (m_nginx.state() != QProcess::NotRunning) {
        m_nginx.terminate();
        if (!m_nginx.waitForFinished(10000))
            m_nginx.kill();
    }
}

QByteArray TestWebProxy::loginCookie(const QHostAddress &from)
{
    const HttpReply in =
        viaProxy("POST", "/api/login", {"Origin: " + origin()}, loginBody(Password), from);
    // Any other status gives an empty cookie, so callers check for that before using it.
    return in.status == 200 ? cookieHeader(setCookie(in, SessionCookieName)) : QByteArray();
}

void TestWebProxy::loginThroughTheProxy()
{
    const HttpReply in =
        viaProxy("POST", "/api/login", {"Origin: " + origin()}, loginBody(Password), loopback(5));
    QCOMPARE(in.status, 200);
    const QByteArray session = setCookie(in, SessionCookieName);
    // The hop from nginx to vesk-web is plain HTTP, yet the cookies must be marked Secure because
    // the browser's side is https.
    QVERIFY2(session.contains("; Secure") && session.contains("; HttpOnly"), session);
    QVERIFY2(setCookie(in, DeviceCookieName).contains("; Secure"), in.cookies.join(" | "));
    QTRY_VERIFY_WITH_TIMEOUT(m_site.log().contains("login@127.0.0.5 logged in"), 5000);
}

void TestWebProxy::actionThroughTheProxyNamesTheClient()
{
    const QByteArray cookie = loginCookie(loopback(5));
    QVERIFY(!cookie.isEmpty());
    const HttpReply sent = viaProxy("POST", "/api/units/65/send", {cookie, "Origin: " + origin()},
                                    R"({"text":"E"})", loopback(5));
    QCOMPARE(sent.status, 200);
    // The request sets no speed, so only the end of the line on the wire is compared.
    QTRY_VERIFY_WITH_TIMEOUT(m_site.wire().last().endsWith(" E"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_site.log().contains("session@127.0.0.5 "), 5000);
    // Another site's page through the same proxy is still refused.
    QCOMPARE(viaProxy("POST", "/api/units/65/send", {cookie, "Origin: https://evil.example"},
                      R"({"text":"E"})", loopback(5))
                 .status,
             403);
}

void TestWebProxy::eventsThroughTheProxy()
{
    const QByteArray cookie = loginCookie(loopback(5));
    QVERIFY(!cookie.isEmpty());
    // The header's name is passed separately, so mid(8) drops the "Cookie: " in front of the
    // value.
    auto events = openEvents(QUrl(QStringLiteral("wss://localhost:%1/api/events").arg(m_proxyPort)),
                             origin(), {{"Cookie", cookie.mid(8)}}, m_ca);
    QCOMPARE(events->state(), QAbstractSocket::ConnectedState);
    QStringList received;
    // Connected before the text is sent, so that an early echo is not missed.
    connect(events.get(), &QWebSocket::textMessageReceived, this,
            [&received](const QString &message) { received.append(message); });
    QCOMPARE(viaProxy("POST", "/api/units/65/send", {cookie, "Origin: " + origin()},
                      R"({"text":"T"})", loopback(5))
                 .status,
             200);
    QTRY_VERIFY_WITH_TIMEOUT(received.join(' ').contains(R"("event":"echo")"), 20000);
}

void TestWebProxy::forwardedForBelievedOnlyFromTheProxy()
{
    // Straight to vesk-web: the forged header is not believed.
    const QByteArray direct =
        requestBytes("GET", "/api/units/65", "127.0.0.1:" + QByteArray::number(m_site.port),
                     {"Authorization: Bearer " + m_site.token, "X-Forwarded-For: 203.0.113.9"});
    QCOMPARE(exchange(m_site.port, direct, loopback(6)).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(m_site.log().contains("token@127.0.0.6 "), 5000);
    // Through nginx, the forged entry stays in front of the one nginx adds.
    QCOMPARE(viaProxy("GET", "/api/units/65",
                      {"Authorization: Bearer " + m_site.token, "X-Forwarded-For: 203.0.113.9"}, {},
                      loopback(7))
                 .status,
             200);
    QTRY_VERIFY_WITH_TIMEOUT(m_site.log().contains("token@127.0.0.7 "), 5000);
    // Checked only after both requests have appeared in the log, so the absence covers both.
    QVERIFY(!m_site.log().contains("203.0.113.9"));
}

void TestWebProxy::guessersBehindTheProxyAreCountedApart()
{
    int status = 0;
    for (int attempt = 0; attempt < 8 && status != 429; ++attempt)
        status =
            viaProxy("POST", "/api/login", {"Origin: " + origin()}, loginBody("guess"), loopback(8))
                .status;
    QCOMPARE(status, 429);
    // Another client of the same proxy is not held up by the guesser's failures.
    QVERIFY(!loginCookie(loopback(9)).isEmpty());
}

QTEST_MAIN(TestWebProxy)
#include "tst_webproxy.moc"
