// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web on an mqtts:// broker: a real Mosquitto with a TLS listener whose certificate a CA of
// the test's own signed. A site and the fleet given that CA meet over TLS; a site given another
// CA is refused with the reason in its log; whatever happens, nothing but TLS is sent to an
// mqtts:// address; a CA file that cannot be used stops vesk-web at its start.
#include "fleetsite.h"
#include "testcerts.h"

using namespace vesk::fleet;

namespace {

// A listener that takes connections, keeps the first bytes of each and closes it.
class Catcher : public QObject {
public:
    Catcher()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                const int index = int(m_firstBytes.size());
                m_firstBytes.append(QByteArray());
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
                    m_firstBytes[index] += socket->readAll();
                    socket->abort();
                });
            }
        });
    }
    QString url() const
    {
        return QStringLiteral("mqtts://127.0.0.1:%1").arg(m_server.serverPort());
    }
    // What each connection sent first, in the order they came.
    const QList<QByteArray> &firstBytes() const { return m_firstBytes; }

private:
    QTcpServer m_server;
    QList<QByteArray> m_firstBytes;
};

} // namespace

class TestFleetTls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void siteAndFleetMeetOverTls();
    void anotherCaIsRefused();
    void onlyTlsIsSent();
    void unusableCaStopsTheStart_data();
    void unusableCaStopsTheStart();

private:
    QString file(const char *name) const { return m_keys.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_keys;
    Broker m_broker;
    MosquittoClient m_owner; // on the plain listener
    Heard m_heard;
};

void TestFleetTls::initTestCase()
{
    if (Broker::program().isEmpty() || !hasOpenssl())
        QSKIP("mosquitto and openssl are not installed (scripts/install-deps.sh does)");
    QVERIFY(makeKeyAndCertificate(file("ca.key"), file("ca.pem"), "VESK test fleet CA"));
    QVERIFY(makeServerCertificate(file("ca.key"), file("ca.pem"), file("broker.key"),
                                  file("broker.pem")));
    QVERIFY(makeKeyAndCertificate(file("other-ca.key"), file("other-ca.pem"), "Another CA"));
    QVERIFY(m_broker.start({"site-a", "site-b", "site-c"}, file("broker.pem"), file("broker.key")));
    QVERIFY(connectClient(m_owner, m_broker, "owner", "vesk/#", &m_heard));
}

void TestFleetTls::siteAndFleetMeetOverTls()
{
    WebSite fleet;
    WebSite site;
    QVERIFY(startFleet(fleet, m_broker, {"--mqtt-ca", file("ca.pem")}, m_broker.tlsUrl()));
    QVERIFY(
        startSite(site, m_broker, "site-a", {"--mqtt-ca", file("ca.pem")}, {}, m_broker.tlsUrl()));
    const auto unitOnFleet = [&] {
        const QJsonArray sites = fleet.request("GET", "/api/fleet").json()["sites"].toArray();
        for (const QJsonValue s : sites)
            if (s["name"].toString() == u"site-a" && s["status"].toString() == u"online")
                for (const QJsonValue unit : s["units"].toArray())
                    if (unit["unit"].toString() == u"50731" &&
                        unit["connection"].toString() == u"connected")
                        return true;
        return false;
    };
    // Generous: on a loaded machine a first attempt can miss, and the next waits its back-off.
    QTRY_VERIFY_WITH_TIMEOUT(unitOnFleet(), 90000);
}

void TestFleetTls::anotherCaIsRefused()
{
    WebSite site;
    QVERIFY(startSite(site, m_broker, "site-b", {"--mqtt-ca", file("other-ca.pem")}, {},
                      m_broker.tlsUrl()));
    QTRY_VERIFY_WITH_TIMEOUT(site.log().contains("certificate verify failed"), 20000);
    const QByteArray log = site.log();
    QVERIFY2(log.contains("broker: TLS refused") && log.contains(file("other-ca.pem").toUtf8()),
             log.constData());
    // Tried again after the back-off, over TLS again: never on the broker.
    QTest::qWait(3000);
    QVERIFY(!m_heard.last.contains("vesk/site-b/status"));
    QVERIFY2(!log.contains("broker: connected"), log.constData());
}

void TestFleetTls::onlyTlsIsSent()
{
    Catcher catcher;
    WebSite site;
    QVERIFY(startSite(site, m_broker, "site-c", {"--mqtt-ca", file("ca.pem")}, {}, catcher.url()));
    const auto tried = [&] {
        return catcher.firstBytes().size() >= 2 && !catcher.firstBytes()[1].isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(tried(), 20000); // the first attempt, and one after the back-off
    for (const QByteArray &bytes : catcher.firstBytes()) {
        // A TLS handshake record, never MQTT's CONNECT (0x10) with the password.
        QVERIFY2(bytes.startsWith("\x16\x03"), bytes.toHex().constData());
        QVERIFY(!bytes.contains(BrokerPassword));
    }
}

void TestFleetTls::unusableCaStopsTheStart_data()
{
    QTest::addColumn<QString>("ca");
    QTest::addColumn<QByteArray>("why");
    QTest::newRow("missing") << QStringLiteral("no-such-ca.pem") << QByteArray("cannot be read");
    QTest::newRow("a folder") << QString() << QByteArray("cannot be read (a folder)");
    QTest::newRow("a key, not a certificate")
        << QStringLiteral("broker.key") << QByteArray("holds no certificate");
}

void TestFleetTls::unusableCaStopsTheStart()
{
    QFETCH(QString, ca);
    QFETCH(QByteArray, why);
    const QString path = m_keys.filePath(ca);
    Catcher catcher;
    QTemporaryDir data;
    QProcess web;
    web.start(QStringLiteral(VESK_WEB_PATH),
              {"--listen", "127.0.0.1:0", "--data-folder", data.path(), "--fleet", "--mqtt",
               catcher.url(), "--mqtt-ca", path});
    const bool ended = web.waitForFinished(15000);
    const QByteArray error = web.readAllStandardError();
    if (!ended)
        web.kill();
    QVERIFY2(ended, error.constData());
    QCOMPARE(web.exitCode(), 2);
    QVERIFY2(error.contains("--mqtt-ca " + path.toUtf8() + ": " + why), error.constData());
    QTest::qWait(200); // a connection made would be taken by now
    QCOMPARE(catcher.firstBytes().size(), 0);
}

QTEST_MAIN(TestFleetTls)
#include "tst_fleettls.moc"
