// SPDX-License-Identifier: GPL-3.0-or-later
// Crowds that cost vesk-web memory or connections without being served: a client that pipelines
// requests and reads no answer, a WebSocket client that takes no event, idle kept connections
// and unfinished requests that fill the cap, and many clients behind the trusted proxy. The
// real program on loopback, its clients from addresses of 127.0.0.0/8; the events in the
// server's own hub.
#include "eventhub.h"
#include "floodclient.h"
#include "testcerts.h"
#include "webserver.h"

#include <QJsonObject>
#include <QSslSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sys/resource.h>

#include <memory>
#include <vector>

namespace {

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// A connection from the loopback address 127.0.0.<host>; null when it was not made.
std::unique_ptr<QTcpSocket> connectFrom(int host, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(host)));
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
}

// One TLS request with the token, certificate unchecked; status 0 when none came.
int tlsStatus(quint16 port, const QByteArray &token)
{
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForEncrypted(8000))
        return 0;
    socket.write(
        requestBytes("GET", "/api/units", "127.0.0.1", {"Authorization: Bearer " + token}));
    return readReply(socket, 8000).status;
}

// A server that may open 64 files: 32 connections in all, 8 from one address.
void smallService(WebSite &site)
{
    site.server.setChildProcessModifier([] {
        const rlimit files{64, 64};
        setrlimit(RLIMIT_NOFILE, &files);
    });
}

// The status of GET /api/units with the token from 127.0.0.<host> on a connection of its own.
int exchangeFrom(int host, quint16 port, const QByteArray &token)
{
    const auto socket = connectFrom(host, port);
    if (!socket)
        return 0;
    socket->write(
        requestBytes("GET", "/api/units", "127.0.0.1", {"Authorization: Bearer " + token}));
    return readReply(*socket).status;
}

bool connected(const std::unique_ptr<QTcpSocket> &socket)
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

} // namespace

class TestWebCrowdAttacks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pipelinedAnswersNeverReadAreBounded_data();
    void pipelinedAnswersNeverReadAreBounded();
    void eventsNotTakenDropTheirClient();
    void waitingConnectionsMakeWay_data();
    void waitingConnectionsMakeWay();
    void forwardedClientsCountApart_data();
    void forwardedClientsCountApart();

private:
    QTemporaryDir m_keys;
    QString m_cert, m_key;
};

void TestWebCrowdAttacks::initTestCase()
{
    m_cert = m_keys.filePath(QStringLiteral("cert.pem"));
    m_key = m_keys.filePath(QStringLiteral("key.pem"));
    QVERIFY(makeKeyAndCertificate(m_key, m_cert));
}

void TestWebCrowdAttacks::pipelinedAnswersNeverReadAreBounded_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

// 1 MB of requests for a 9 KB file pipelined by a client that reads none of the answers: the
// server stops reading that connection while its answers wait, so its memory stays near where
// it was (unbounded, 21 000 answers took it past 200 MB), and the owner is served meanwhile.
void TestWebCrowdAttacks::pipelinedAnswersNeverReadAreBounded()
{
    QFETCH(bool, tls);
    WebSite site;
    measuredAsHeld(site);
    QVERIFY(tls ? site.start({}, {"--tls-cert", m_cert, "--tls-key", m_key}) : site.start());
    std::unique_ptr<QTcpSocket> client;
    const FloodOutcome flood = pipelineWithoutReading(site, client, tls, 1024 * 1024);
    qInfo("%lld bytes of requests sent, resident memory grew by %lld KB", flood.sentBytes,
          flood.growthKb);
    QVERIFY(flood.growthKb >= 0);
    QVERIFY2(flood.growthKb < 32 * 1024, QByteArray::number(flood.growthKb));
    QCOMPARE(tls ? tlsStatus(site.port, site.token) : site.request("GET", "/api/units").status,
             200);
}

// In the server's event hub itself: a WebSocket client that takes none of its events (16 MB of
// them, far beyond what the system's buffers hold) is dropped once its bound waits unsent.
void TestWebCrowdAttacks::eventsNotTakenDropTheirClient()
{
    QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    vesk::web::EventHub hub;
    connect(&server, &QWebSocketServer::newConnection, &hub, [&] {
        while (QWebSocket *socket = server.nextPendingConnection())
            hub.add(socket, {});
    });
    QTcpSocket client;
    client.setReadBufferSize(1024);
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(client.waitForConnected(5000));
    client.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(hub.clientCount(), 1, 5000);
    const QJsonObject event{{"event", "fill"}, {"text", QString(4096, u'x')}};
    int sent = 0;
    for (; sent < 4000 && hub.clientCount() > 0; ++sent) {
        hub.broadcast(event);
        QCoreApplication::processEvents();
    }
    qInfo("dropped after %d events of 4 KB", sent);
    QCOMPARE(hub.clientCount(), 0);
}

void TestWebCrowdAttacks::waitingConnectionsMakeWay_data()
{
    QTest::addColumn<QByteArray>("sent"); // by each of the crowd; "%GET%" a whole request
    QTest::newRow("idle kept connections") << QByteArray("%GET%");
    QTest::newRow("connections that sent nothing") << QByteArray();
    QTest::newRow("heads begun") << QByteArray("GET / HTTP/1.1\r\nHo");
}

// The owner's WebSocket, then a crowd from four addresses that fills the cap and waits: one more
// from a crowded address is refused without anyone making way, the owner's next request is
// served at once, the crowd's oldest made way for it, and the WebSocket (in use) is kept. Without
// making way, the owner waited for 503s until the crowd's time ran out.
void TestWebCrowdAttacks::waitingConnectionsMakeWay()
{
    QFETCH(QByteArray, sent);
    WebSite site;
    smallService(site);
    QVERIFY(site.start());
    QWebSocket events;
    QNetworkRequest upgrade(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(site.port)));
    upgrade.setRawHeader("Authorization", "Bearer " + site.token);
    events.open(upgrade);
    QTRY_COMPARE_WITH_TIMEOUT(events.state(), QAbstractSocket::ConnectedState, 10000);
    Sockets crowd;
    for (int i = 0; i < 31; ++i) {
        crowd.push_back(connectFrom(10 + i / 8, site.port));
        QVERIFY(crowd.back());
        if (sent == "%GET%") {
            crowd.back()->write(requestBytes("GET", "/", "127.0.0.1"));
            QCOMPARE(readReply(*crowd.back()).status, 200);
        } else if (!sent.isEmpty()) {
            crowd.back()->write(sent);
            QVERIFY(crowd.back()->waitForBytesWritten(5000));
        }
    }
    // One more from an address that holds its share already: refused, and nobody made way.
    QCOMPARE(exchangeFrom(11, site.port, site.token), 503);
    // A connection made way for would have been closed before that answer was sent.
    QVERIFY(!crowd.front()->waitForDisconnected(200));
    QElapsedTimer clock;
    clock.start();
    const int status = exchangeFrom(2, site.port, site.token);
    qInfo("owner answered %d after %lld ms with the cap full", status, clock.elapsed());
    QCOMPARE(status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(!connected(crowd.front()), 5000);
    QVERIFY(connected(crowd.back()));
    QCOMPARE(events.state(), QAbstractSocket::ConnectedState);
}

void TestWebCrowdAttacks::forwardedClientsCountApart_data()
{
    QTest::addColumn<int>("from");        // the peer: 127.0.0.<from>; 1 is the trusted proxy
    QTest::addColumn<bool>("sameClient"); // every request forwarded for one client
    QTest::addColumn<int>("served");      // of 16 kept connections

    QTest::newRow("through the proxy, 16 clients") << 1 << false << 16;
    QTest::newRow("through the proxy, one client") << 1 << true << 8;
    QTest::newRow("not the proxy: its own address counts") << 5 << false << 8;
}

// 16 kept connections, each with a request naming its client in X-Forwarded-For: through the
// trusted proxy each client has its own share (the proxy's one address no longer caps them
// all), while a peer that is not the proxy is counted by its own address, whatever it names.
void TestWebCrowdAttacks::forwardedClientsCountApart()
{
    QFETCH(int, from);
    QFETCH(bool, sameClient);
    QFETCH(int, served);
    WebSite site;
    smallService(site);
    QVERIFY(site.start({}, {"--trusted-proxy", "127.0.0.1"}));
    Sockets kept;
    int answered = 0;
    for (int i = 0; i < 16; ++i) {
        kept.push_back(connectFrom(from, site.port));
        QVERIFY(kept.back());
        const QByteArray client = "192.0.2." + QByteArray::number(sameClient ? 7 : 10 + i);
        kept.back()->write(requestBytes("GET", "/", "127.0.0.1", {"X-Forwarded-For: " + client}));
        const int status = readReply(*kept.back()).status;
        QVERIFY2(status == 200 || status == 503, QByteArray::number(status));
        answered += status == 200 ? 1 : 0;
    }
    QCOMPARE(answered, served);
}

QTEST_MAIN(TestWebCrowdAttacks)
#include "tst_webcrowdattacks.moc"
