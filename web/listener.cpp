// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener.h"

#include "httpserver.h"

#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace vesk::web {

Listener::Listener(ConnectionLimits limits, std::optional<QSslConfiguration> tls, QObject *parent)
    : QTcpServer(parent), m_limits(limits), m_tls(std::move(tls))
{
    m_clock.start();
    connect(this, &QTcpServer::acceptError, this,
            [this] { QTimer::singleShot(RetryAcceptMs, this, &QTcpServer::resumeAccepting); });
}

namespace {

// Reads the address from the bare descriptor, as the limits are checked before a socket object
// exists. On failure the address is null, and the connection is counted under that.
QHostAddress peerOf(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

} // namespace

void Listener::incomingConnection(qintptr descriptor)
{
    const QHostAddress peer = peerOf(descriptor);
    const bool proxy =
        !m_trustedProxy.isNull() && peer.isEqual(m_trustedProxy, QHostAddress::TolerantConversion);
    const QHostAddress key = proxy ? QHostAddress() : peer;
    if (!admit(key)) {
        refuse(descriptor);
        return;
    }
    QTcpSocket *socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        m_limits.close(key);
        delete socket;
        ::close(int(descriptor));
        return;
    }
    m_counted.insert(socket, Counted{key, m_clock.elapsed(), ++m_accepted, bool(m_tls)});
    connect(socket, &QObject::destroyed, this, [this, socket] { release(socket); });
    if (m_tls)
        handshake(static_cast<QSslSocket *>(socket));
    else
        addPendingConnection(socket);
}

// Counts a connection for key, making way for it at the total bound; an address over its own
// bound gets no room made.
bool Listener::admit(const QHostAddress &key)
{
    if (m_limits.open(key))
        return true;
    const bool addressFull = !key.isNull() && m_limits.from(key) >= m_limits.perAddressLimit();
    return m_limits.full() && !addressFull && makeRoom() && m_limits.open(key);
}

void Listener::release(QTcpSocket *socket)
{
    const auto found = m_counted.constFind(socket);
    if (found == m_counted.constEnd())
        return;
    m_limits.close(found->key);
    m_counted.erase(found);
}

// Closes the connection that has waited longest for nothing; false when every one is in use.
bool Listener::makeRoom()
{
    QTcpSocket *oldest = nullptr;
    std::pair<qint64, quint64> oldestSince;
    for (auto it = m_counted.cbegin(); it != m_counted.cend(); ++it) {
        std::optional<qint64> since;
        if (it->handshaking)
            since = it->acceptedMs;
        else if (m_yielding)
            since = m_yielding(it.key());
        if (since && (!oldest || std::pair(*since, it->order) < oldestSince)) {
            oldest = it.key();
            oldestSince = {*since, it->order};
        }
    }
    if (!oldest)
        return false;
    release(oldest);
    oldest->abort();
    oldest->deleteLater();
    return true;
}

// Answered and closed at once, without a socket object: a flood of refused connections holds
// no descriptors.
void Listener::refuse(qintptr descriptor)
{
    // With TLS the client awaits a handshake and could not read a plain HTTP answer, so the
    // connection is just closed.
    if (!m_tls) {
        HttpResponse busy;
        busy.status = 503;
        busy.body = R"({"error":"too many connections: try again later"})";
        busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
        const QByteArray text = HttpServer::serialise(busy, {}, false);
        // A new connection's send buffer takes it whole; what does not fit is dropped.
        [[maybe_unused]] const auto sent = ::send(int(descriptor), text.constData(),
                                                  size_t(text.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ::close(int(descriptor));
}

void Listener::handshake(QSslSocket *socket)
{
    // Lives as long as the handshake: the connections made with it as context end with it.
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::encrypted, timer, [this, socket, timer] {
        QObject::disconnect(socket, nullptr, timer, nullptr);
        if (const auto found = m_counted.find(socket); found != m_counted.end())
            found->handshaking = false;
        timer->deleteLater();
        addPendingConnection(socket);
    });
    connect(socket, &QAbstractSocket::errorOccurred, timer, [socket] { socket->deleteLater(); });
    connect(socket, &QAbstractSocket::disconnected, timer, [socket] { socket->deleteLater(); });
    timer->start(HandshakeMs);
    socket->setSslConfiguration(*m_tls);
    socket->startServerEncryption();
}

ConnectionLimits processConnectionLimits()
{
    rlimit files{};
    // An unlimited or unreadable limit is replaced by a finite figure, twice MaxTotal;
    // RLIM_INFINITY converted to qint64 would not be a usable count.
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return ConnectionLimits::forDescriptors(ConnectionLimits::MaxTotal * 2);
    return ConnectionLimits::forDescriptors(qint64(files.rlim_cur));
}

namespace {

// Whether the PEM private key belongs to the first certificate of the PEM chain.
bool keyMatches(const QByteArray &certText, const QByteArray &keyText)
{
    // The BIO reads from the byte array without copying it, so the text must outlive it.
    const std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
        BIO_new_mem_buf(certText.constData(), int(certText.size())), BIO_free);
    const std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(keyText.constData(), int(keyText.size())), BIO_free);
    if (!certBio || !keyBio)
        return false;
    // Reads one certificate, the first, so the server's own must stand before the intermediate
    // ones in the file.
    const std::unique_ptr<X509, decltype(&X509_free)> cert(
        PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), X509_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    return cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
}

bool encryptedPem(const QByteArray &keyText)
{
    return keyText.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") ||
           keyText.contains("Proc-Type: 4,ENCRYPTED");
}

} // namespace

bool offeredCipher(const QSslCipher &cipher)
{
    const QString name = cipher.name();
    if (cipher.protocol() == QSsl::TlsV1_3 || name.startsWith(u"TLS_"))
        return true;
    const bool forwardSecret = name.startsWith(u"ECDHE-") || name.startsWith(u"DHE-");
    const bool aead = name.contains(u"-GCM-") || name.contains(u"CHACHA20-POLY1305");
    return forwardSecret && aead && !name.contains(u"PSK");
}

std::optional<QSslConfiguration> loadTls(const QString &certPath, const QString &keyPath,
                                         QString *why)
{
    QFile cert(certPath), key(keyPath);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        *why =
            QStringLiteral("cannot read the TLS certificate %1 or key %2").arg(certPath, keyPath);
        return std::nullopt;
    }
    const QByteArray certText = cert.readAll();
    const QByteArray keyText = key.readAll();
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certText);
    const QSslKey rsaKey(keyText, QSsl::Rsa);
    const QSslKey ecKey(keyText, QSsl::Ec);
    if (encryptedPem(keyText)) {
        *why = QStringLiteral("the TLS key %1 is encrypted: the server cannot ask for its "
                              "passphrase; give it the key unencrypted (openssl pkey -in %1 -out "
                              "FILE), readable by the server alone")
                   .arg(keyPath);
        return std::nullopt;
    }
    if (chain.isEmpty() || (rsaKey.isNull() && ecKey.isNull())) {
        *why = QStringLiteral("the TLS certificate %1 or key %2 is not in PEM form")
                   .arg(certPath, keyPath);
        return std::nullopt;
    }
    if (!keyMatches(certText, keyText)) {
        *why = QStringLiteral("the TLS key %1 is not the key of the certificate %2")
                   .arg(keyPath, certPath);
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(rsaKey.isNull() ? ecKey : rsaKey);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    QList<QSslCipher> ciphers = QSslConfiguration::supportedCiphers();
    ciphers.removeIf([](const QSslCipher &cipher) { return !offeredCipher(cipher); });
    tls.setCiphers(ciphers);
    return tls;
}

} // namespace vesk::web
