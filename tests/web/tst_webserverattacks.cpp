// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web's connections under attack: clients that never finish a TLS handshake, that trickle
// their requests, that hold every descriptor, that leave while their action waits, that send a
// body without credentials; a key that is not the certificate's; HEAD. Each case is the real
// program on loopback, its clients from addresses of 127.0.0.0/8.
#include "httpserver.h"
#include "testcerts.h"
#include "webserver.h"

#include <QScopeGuard>
#include <QSslSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// A connection from the loopback address 127.0.0.<host>.
std::unique_ptr<QTcpSocket> connectFrom(int host, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(host)));
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
}

QByteArray get(const QByteArray &method, const QByteArray &path, const QByteArray &token)
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
           "\r\n\r\n";
}

// Runs the event loop until done() or timeoutMs; the milliseconds it took, -1 on time-out.
qint64 within(int timeoutMs, const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return -1;
        QTest::qWait(20);
    }
    return clock.elapsed();
}

int connected(const Sockets &sockets)
{
    return int(std::count_if(sockets.begin(), sockets.end(), [](const auto &socket) {
        return socket && socket->state() == QAbstractSocket::ConnectedState;
    }));
}

// One TLS request, certificate unchecked (it is the test's own); status 0 when none came.
int tlsStatus(quint16 port, const QByteArray &token, int timeoutMs = 8000)
{
    QElapsedTimer clock;
    clock.start();
    const auto done = qScopeGuard([&] { qInfo("TLS request took %lld ms", clock.elapsed()); });
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForEncrypted(timeoutMs))
        return 0;
    socket.write(get("GET", "/api/units", token));
    return readReply(socket, timeoutMs).status;
}

// A connection that closes as soon as it is made, without a byte sent.
bool connectAndClose(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool made =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0;
    if (fd >= 0)
        ::close(fd);
    return made;
}

} // namespace

class TestWebServerAttacks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void tlsListenerKeepsAccepting();
    void trickledRequestsMeetTheirDeadline();
    void connectionsAreCapped();
    void leftWhileWaitingIsNotCarriedOut();
    void waitingLongerThanTheIdleTimeIsAnswered();
    void credentialsBeforeTheBody_data();
    void credentialsBeforeTheBody();
    void keyNotTheCertificatesRefusesToStart();
    void headHasTheHeadersOfGet_data();
    void headHasTheHeadersOfGet();

private:
    std::unique_ptr<WebSite> m_site; // plain HTTP, for the cases that leave it as it was
    QTemporaryDir m_keys;
    QString m_cert, m_key, m_otherKey;
};

void TestWebServerAttacks::cleanupTestCase()
{
    m_site.reset();
}

void TestWebServerAttacks::initTestCase()
{
    m_cert = m_keys.filePath(QStringLiteral("cert.pem"));
    m_key = m_keys.filePath(QStringLiteral("key.pem"));
    m_otherKey = m_keys.filePath(QStringLiteral("other.pem"));
    QVERIFY(makeKeyAndCertificate(m_key, m_cert));
    QVERIFY(makeKeyAndCertificate(m_otherKey, m_keys.filePath(QStringLiteral("other-cert.pem"))));
    m_site = std::make_unique<WebSite>();
    QVERIFY(m_site->start());
}

// Clients that connect and leave without a handshake, then clients that connect and send
// nothing: the HTTPS server goes on answering, and closes the silent ones after its bound.
void TestWebServerAttacks::tlsListenerKeepsAccepting()
{
    WebSite site;
    QVERIFY(site.start({}, {"--tls-cert", m_cert, "--tls-key", m_key}));
    QCOMPARE(tlsStatus(site.port, site.token), 200);
    // Connected and closed at once, faster than the server accepts them.
    for (int i = 0; i < 40; ++i)
        QVERIFY(connectAndClose(site.port));
    QCOMPARE(tlsStatus(site.port, site.token), 200);
    Sockets silent;
    for (int i = 0; i < 40; ++i) {
        silent.push_back(connectFrom(2 + i, site.port));
        QVERIFY(silent.back());
    }
    QCOMPARE(tlsStatus(site.port, site.token), 200);
    const qint64 closedMs = within(20000, [&] { return connected(silent) == 0; });
    QVERIFY2(closedMs >= 0, QByteArray::number(connected(silent)) + " still open");
    qInfo("40 silent TLS clients closed after %lld ms more", closedMs);
}

// A head trickled a byte a second, and a body after its head the same way: each is answered
// 408 at its deadline, however much it has sent.
void TestWebServerAttacks::trickledRequestsMeetTheirDeadline()
{
    WebSite site;
    QVERIFY(site.start());
    const QByteArray head = get("GET", "/api/units", site.token);
    const QByteArray body = "PUT /api/units/65/memories/1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Authorization: Bearer " +
                            site.token + "\r\nContent-Length: 200\r\n\r\n";
    const auto headClient = connectFrom(1, site.port);
    const auto bodyClient = connectFrom(1, site.port);
    QVERIFY(headClient && bodyClient);
    bodyClient->write(body);
    QElapsedTimer clock;
    clock.start();
    qsizetype sent = 0;
    HttpReply headReply, bodyReply;
    qint64 headMs = -1, bodyMs = -1;
    while (clock.elapsed() < 45000 && (headMs < 0 || bodyMs < 0)) {
        if (sent < clock.elapsed() / 1000 && sent < head.size() - 2) {
            headClient->write(head.mid(sent++, 1));
            bodyClient->write("x");
        }
        QTest::qWait(50);
        if (headMs < 0 && (headReply = readReply(*headClient, 0)).status != 0)
            headMs = clock.elapsed();
        if (bodyMs < 0 && (bodyReply = readReply(*bodyClient, 0)).status != 0)
            bodyMs = clock.elapsed();
    }
    qInfo("trickled head answered %d after %lld ms, trickled body %d after %lld ms",
          headReply.status, headMs, bodyReply.status, bodyMs);
    QCOMPARE(headReply.status, 408);
    QCOMPARE(bodyReply.status, 408);
    QCOMPARE(site.wire().size(), 12); // only the start-up: the parameters and the memories
}

// A server that may open 64 files: 70 clients, each trickling a request, take what the cap
// allows (the rest are answered 503), are cut off at their deadline, and the owner is served.
void TestWebServerAttacks::connectionsAreCapped()
{
    WebSite site;
    site.server.setChildProcessModifier([] {
        const rlimit files{64, 64};
        setrlimit(RLIMIT_NOFILE, &files);
    });
    QVERIFY(site.start());
    // One address takes no more than its share.
    Sockets same;
    for (int i = 0; i < 20; ++i)
        same.push_back(connectFrom(200, site.port));
    QTest::qWait(1000);
    qInfo("%d of 20 connections from one address held", connected(same));
    QVERIFY2(connected(same) < 20, QByteArray::number(connected(same)));
    same.clear();
    Sockets trickling;
    for (int i = 0; i < 70; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i)));
        socket->connectToHost(QHostAddress::LocalHost, site.port);
        trickling.push_back(std::move(socket));
    }
    QTest::qWait(500);
    for (const auto &socket : trickling)
        socket->write("G");
    QTest::qWait(1000);
    const int held = connected(trickling);
    qInfo("%d of 70 trickling clients held", held);
    QVERIFY2(held < 64, QByteArray::number(held));
    int status = 0;
    const qint64 servedMs = within(25000, [&] {
        for (const auto &socket : trickling)
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write("E");
        status = site.request("GET", "/api/units").status;
        return status == 200;
    });
    qInfo("owner served after %lld ms (last status %d)", servedMs, status);
    QVERIFY(servedMs >= 0);
}

// Six stores queue at the unit; the clients of the last three leave while theirs wait: those
// three are not carried out.
void TestWebServerAttacks::leftWhileWaitingIsNotCarriedOut()
{
    WebSite site;
    QVERIFY(site.start());
    Sockets clients;
    for (int i = 1; i <= 6; ++i) {
        clients.push_back(connectFrom(1, site.port));
        QVERIFY(clients.back());
        const QByteArray body = R"({"text":"S)" + QByteArray::number(i) + R"(","repeat":10})";
        clients.back()->write("PUT /api/units/65/memories/1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Authorization: Bearer " +
                              site.token + "\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
        clients.back()->flush();
    }
    QTest::qWait(200);
    for (int i = 3; i < 6; ++i)
        clients[i]->abort();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(readReply(*clients[i], 30000).status, 200);
    QTest::qWait(3000);
    const QList<QByteArray> wire = site.wire();
    for (int i = 1; i <= 6; ++i)
        QCOMPARE(wire.contains("C1 10 S" + QByteArray::number(i)), i <= 3);
    QVERIFY(site.log().contains("dropped: the client went away"));
}

// Thirty memory files queue at the unit, the last ones for longer than a kept connection may stay
// idle: each client waits for its own answer and every file is carried out, none cut off.
void TestWebServerAttacks::waitingLongerThanTheIdleTimeIsAnswered()
{
    WebSite site;
    QVERIFY(site.start());
    QElapsedTimer clock;
    clock.start();
    Sockets clients;
    for (int i = 0; i < 30; ++i) {
        clients.push_back(connectFrom(10 + i / 4, site.port));
        QVERIFY(clients.back());
        const QByteArray text = "\"F" + QByteArray::number(i) + "\"\n";
        const QByteArray file = "VESK memory file 1\ntone 800\noutput-mode 1\nreverse off\n"
                                "memory 1 repeat 30 text " +
                                text + "memory 2 repeat 30 text " + text +
                                "memory 3 repeat 30 text " + text + "memory 4 repeat 30 text " +
                                text;
        clients.back()->write(requestBytes("PUT", "/api/units/65/memory-file", "127.0.0.1",
                                           {"Authorization: Bearer " + site.token}, file));
        clients.back()->flush();
    }
    for (auto &client : clients)
        QCOMPARE(readReply(*client, vesk::web::HttpServer::IdleMs + 90000).status, 200);
    const qint64 lastAnswer = clock.elapsed();
    qInfo("the last of 30 memory files answered after %lld ms", lastAnswer);
    QVERIFY2(lastAnswer > vesk::web::HttpServer::IdleMs,
             "the queue was done before the idle time ran out");
    const QList<QByteArray> wire = site.wire();
    for (int i = 0; i < 30; ++i)
        QVERIFY(wire.contains("C4 30 F" + QByteArray::number(i)));
    QVERIFY(!site.log().contains("dropped"));
}

void TestWebServerAttacks::credentialsBeforeTheBody_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    const QByteArray firmware = "POST /api/units/65/firmware?confirm=yes HTTP/1.1\r\nHost: "
                                "127.0.0.1\r\nContent-Length: 100000\r\n";
    QTest::newRow("firmware without credentials") << firmware << 401;
    QTest::newRow("firmware with a wrong token") << firmware + "Authorization: Bearer wrong\r\n"
                                                 << 401;
    QTest::newRow("memory file from another site")
        << QByteArray("PUT /api/units/65/memory-file HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Origin: http://evil.example\r\nAuthorization: Bearer %TOKEN%\r\n"
                      "Content-Length: 16000\r\n")
        << 403;
    QTest::newRow("a body for a page file")
        << QByteArray("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4000\r\n") << 405;
}

// The refusal comes with the head alone; the body is never awaited.
void TestWebServerAttacks::credentialsBeforeTheBody()
{
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    WebSite *site = m_site.get();
    const auto socket = connectFrom(1, site->port);
    QVERIFY(socket);
    socket->write(head.replace("%TOKEN%", site->token) + "\r\n");
    QElapsedTimer clock;
    clock.start();
    const HttpReply reply = readReply(*socket, 5000);
    qInfo("answered %d after %lld ms with the head alone", reply.status, clock.elapsed());
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.headers.value("connection"), QByteArray("close"));
    // The body that follows is read and dropped, not answered again.
    const qsizetype length = head.mid(head.indexOf("Content-Length: ") + 16).split('\r')[0].toInt();
    socket->write(QByteArray(length, 'x'));
    QVERIFY(socket->waitForDisconnected(10000) ||
            socket->state() == QAbstractSocket::UnconnectedState);
    QCOMPARE(site->wire().size(), 12); // only the start-up
}

void TestWebServerAttacks::keyNotTheCertificatesRefusesToStart()
{
    QProcess server;
    server.start(m_site->program, {"--listen", "127.0.0.1:0", "--data-folder", m_site->dataFolder(),
                                   "--tls-cert", m_cert, "--tls-key", m_otherKey, "--port", "64"});
    const bool ended = server.waitForFinished(15000);
    const QByteArray error = server.readAllStandardError();
    if (!ended)
        server.kill();
    QVERIFY2(ended, error);
    QCOMPARE(server.exitCode(), 2);
    QVERIFY2(error.contains(m_cert.toUtf8()) && error.contains(m_otherKey.toUtf8()), error);
}

void TestWebServerAttacks::headHasTheHeadersOfGet_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("page") << QByteArray("/");
    QTest::newRow("script") << QByteArray("/app.js");
    QTest::newRow("API list") << QByteArray("/api/units");
}

// HEAD and GET pipelined on one connection: HEAD's head is GET's (its Content-Length too), no
// body follows it, and the GET after it is read whole.
void TestWebServerAttacks::headHasTheHeadersOfGet()
{
    QFETCH(QByteArray, path);
    WebSite *site = m_site.get();
    const auto socket = connectFrom(1, site->port);
    QVERIFY(socket);
    socket->write(get("GET", path, site->token));
    const HttpReply answer = readReply(*socket);
    QCOMPARE(answer.status, 200);
    socket->write(get("HEAD", path, site->token) + get("GET", path, site->token));
    QByteArray received;
    QVERIFY(within(10000, [&] {
                received += socket->readAll();
                return received.count("\r\n\r\n") >= 2 &&
                       received.size() >= received.lastIndexOf("\r\n\r\n") + 4 + answer.body.size();
            }) >= 0);
    const qsizetype headEnd = received.indexOf("\r\n\r\n") + 4;
    const QByteArray head = received.left(headEnd);
    QVERIFY2(head.startsWith("HTTP/1.1 200 "), head);
    QVERIFY2(head.contains("Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n"),
             head);
    QVERIFY2(head.contains("Content-Type: " + answer.headers.value("content-type")), head);
    QVERIFY2(received.mid(headEnd).startsWith("HTTP/1.1 200 "), received.mid(headEnd, 80));
    QCOMPARE(received.size(),
             headEnd + received.mid(headEnd).indexOf("\r\n\r\n") + 4 + answer.body.size());
}

QTEST_MAIN(TestWebServerAttacks)
#include "tst_webserverattacks.moc"
