// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web's TLS as a scanner probes it: openssl s_client asks for one suite at a time, and the
// server must refuse every one without forward secrecy or without an AEAD cipher; its answers
// over TLS carry HSTS; a key it cannot use stops it at the start with the reason. The real
// program on loopback with an RSA certificate, so that static-RSA suites could be had at all.
#include "testcerts.h"
#include "webserver.h"

#include <QSslSocket>

namespace {

// Whether a TLS 1.2 handshake with only cipher (an OpenSSL name) succeeds.
bool handshakeWith(quint16 port, const QString &cipher)
{
    QProcess client;
    client.start(QStringLiteral("openssl"),
                 {"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(port), "-tls1_2",
                  "-cipher", cipher});
    // The end of input makes s_client quit once the handshake is done. With the channel left open
    // it would wait for something to send, and a suite the server took would run into the timeout
    // below and count as refused.
    client.closeWriteChannel();
    if (!client.waitForFinished(15000)) {
        client.kill();
        client.waitForFinished();
        return false;
    }
    // The exit code means something only after a normal exit, so the status is asked first.
    // s_client ends with a code other than 0 when the handshake fails.
    return client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
}

// The server's complaint when started with cert and key; empty when it started.
QByteArray startError(const WebSite &site, const QString &cert, const QString &key)
{
    QProcess server;
    // Port 0 lets the system pick a free port, so this second server never competes with the one
    // the other tests talk to, though it uses the same data folder.
    server.start(site.program, {"--listen", "127.0.0.1:0", "--data-folder", site.dataFolder(),
                                "--tls-cert", cert, "--tls-key", key, "--port", "64"});
    const bool ended = server.waitForFinished(15000);
    // Still running after 15 seconds is taken as started: the server is killed and the empty
    // answer returned. A refusal ends the wait as soon as the process exits.
    if (!ended) {
        server.kill();
        server.waitForFinished();
        return {};
    }
    // Only exit code 2 counts as a refusal with a reason. Any other code gives an empty text,
    // which fails the caller's search for the expected words.
    return server.exitCode() == 2 ? server.readAllStandardError() : QByteArray();
}

} // namespace

// One server, started in initTestCase, serves the suite, version and header tests. The key tests
// start their own through startError and borrow only its program path, its data folder and the
// good certificate.
class TestWebTlsAttacks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_site.reset(); }
    void suites_data();
    void suites();
    void onlyTls12AndLater();
    void strictTransportOverTls();
    void unusableKeyRefusesToStart_data();
    void unusableKeyRefusesToStart();

private:
    QTemporaryDir m_keys;
    QString m_cert, m_key;
    std::unique_ptr<WebSite> m_site;
};

void TestWebTlsAttacks::initTestCase()
{
    if (!hasOpenssl())
        QSKIP("openssl is not installed");
    m_cert = m_keys.filePath(QStringLiteral("cert.pem"));
    m_key = m_keys.filePath(QStringLiteral("key.pem"));
    // -nodes leaves the key without a passphrase, so the server can read it unattended; the key
    // tests derive their unusable files from this pair.
    QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                "/CN=127.0.0.1", "-days", "2", "-keyout", m_key, "-out", m_cert}),
             0);
    m_site = std::make_unique<WebSite>();
    QVERIFY(m_site->start({}, {"--tls-cert", m_cert, "--tls-key", m_key}));
}

void TestWebTlsAttacks::suites_data()
{
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<bool>("taken");

    // AES-GCM is an AEAD cipher, so this row fails on the key exchange alone. The ECDHE and DHE
    // rows with CBC are the reverse: forward secrecy, but no AEAD.
    QTest::newRow("static RSA, GCM") << "AES128-GCM-SHA256" << false;
    QTest::newRow("static RSA, CBC") << "AES256-SHA256" << false;
    QTest::newRow("ECDHE, CBC with SHA-1") << "ECDHE-RSA-AES128-SHA" << false;
    QTest::newRow("ECDHE, CBC with SHA-384") << "ECDHE-RSA-AES256-SHA384" << false;
    QTest::newRow("DHE, CBC") << "DHE-RSA-AES128-SHA256" << false;
    QTest::newRow("pre-shared key") << "PSK-AES128-GCM-SHA256:ECDHE-PSK-CHACHA20-POLY1305" << false;
    // The two suites that must succeed show that the refusals above come from the choice of suite,
    // not from a server or client that fails every handshake.
    QTest::newRow("ECDHE, AES-GCM") << "ECDHE-RSA-AES128-GCM-SHA256" << true;
    QTest::newRow("ECDHE, ChaCha20-Poly1305") << "ECDHE-RSA-CHACHA20-POLY1305" << true;
}

void TestWebTlsAttacks::suites()
{
    QFETCH(QString, cipher);
    QFETCH(bool, taken);
    QCOMPARE(handshakeWith(m_site->port, cipher), taken);
}

// TLS 1.3 as it comes; nothing older than TLS 1.2.
void TestWebTlsAttacks::onlyTls12AndLater()
{
    QProcess client;
    const QString address = QStringLiteral("127.0.0.1:%1").arg(m_site->port);
    client.start(QStringLiteral("openssl"), {"s_client", "-connect", address, "-tls1_3"});
    client.closeWriteChannel();
    QVERIFY(client.waitForFinished(15000));
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(client.readAllStandardOutput().contains("TLSv1.3"));
    // Newer OpenSSL releases bar TLS 1.1 at their default security level. Level 0 lets the client
    // offer it, so that the server is the one to refuse.
    client.start(QStringLiteral("openssl"),
                 {"s_client", "-connect", address, "-tls1_1", "-cipher", "ALL:@SECLEVEL=0"});
    client.closeWriteChannel();
    QVERIFY(client.waitForFinished(15000));
    QVERIFY(client.exitCode() != 0);
}

void TestWebTlsAttacks::strictTransportOverTls()
{
    QSslSocket socket;
    // The certificate is self-signed, so verification would end the connection before any header
    // could be read.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_site->port);
    QVERIFY(socket.waitForEncrypted(10000));
    socket.write(requestBytes("GET", "/", "127.0.0.1"));
    const HttpReply reply = readReply(socket);
    QCOMPARE(reply.status, 200);
    QVERIFY2(reply.headers.value("strict-transport-security").startsWith("max-age="),
             reply.headers.value("strict-transport-security"));
}

void TestWebTlsAttacks::unusableKeyRefusesToStart_data()
{
    QTest::addColumn<QStringList>("convert"); // openssl's arguments from the key to KEY
    QTest::addColumn<QString>("said");

    // The two encrypted forms are marked differently: PKCS #8 in its BEGIN line, the traditional
    // form in a Proc-Type header under an ordinary BEGIN RSA PRIVATE KEY line. Each needs its own
    // row.
    QTest::newRow("encrypted, PKCS #8")
        << QStringList{"pkey",     "-in",         "%KEY%", "-aes256",
                       "-passout", "pass:beacon", "-out",  "%OUT%"}
        << "is encrypted";
    QTest::newRow("encrypted, traditional RSA")
        << QStringList{"rsa",      "-in",         "%KEY%", "-aes256", "-traditional",
                       "-passout", "pass:beacon", "-out",  "%OUT%"}
        << "is encrypted";
    QTest::newRow("a certificate, not a key")
        << QStringList{"x509", "-in", "%CERT%", "-out", "%OUT%"} << "is not in PEM form";
}

void TestWebTlsAttacks::unusableKeyRefusesToStart()
{
    QFETCH(QStringList, convert);
    QFETCH(QString, said);
    const QString out = m_keys.filePath(QStringLiteral("unusable.pem"));
    // Fills in the paths, so the certificate row becomes x509 -in cert.pem -out unusable.pem, with
    // full paths. Each row writes over the same output file.
    convert.replaceInStrings(QStringLiteral("%KEY%"), m_key)
        .replaceInStrings(QStringLiteral("%CERT%"), m_cert)
        .replaceInStrings(QStringLiteral("%OUT%"), out);
    QCOMPARE(QProcess::execute(QStringLiteral("openssl"), convert), 0);
    const QByteArray error = startError(*m_site, m_cert, out);
    // The message must name the key file as well as the reason. An empty error, from a server that
    // started, fails here too.
    QVERIFY2(error.contains(said.toUtf8()) && error.contains(out.toUtf8()), error);
}

QTEST_MAIN(TestWebTlsAttacks)
#include "tst_webtlsattacks.moc"
