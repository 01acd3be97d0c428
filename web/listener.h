// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connectionlimits.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QTcpServer>

#include <functional>
#include <optional>

class QSslSocket;

namespace vesk::web {

// The server's listening socket. It accepts whatever clients do: at the total bound the
// connection that has waited longest for nothing (a handshake under way, or one its owner says
// may yield: idle between requests, or its request not yet in) is closed to make way; a
// connection that still finds no room, or is over its address's bound, is answered 503 (closed
// at once under TLS) and the listener goes on. Under TLS it does the handshake itself, each
// bounded to HandshakeMs, and hands a connection on only once it is encrypted. Nothing waits in
// its queue longer than the event that put it there, so clients that connect and never finish a
// handshake cannot fill a backlog and pause it. When accepting fails (no descriptor left), it
// tries again after RetryAcceptMs. The trusted proxy's connections count in the total only: its
// clients are counted by their forwarded address once a request names them (HttpServer).
//
//   accepted --over the limits, none yields--> 503 / closed
//            --plain--> pending --> HttpServer
//            --TLS--> handshaking --encrypted--> pending --> HttpServer
//                                 --error, gone, HandshakeMs--> closed
//   counted (ConnectionLimits) from accepted until the socket is gone or made way
class Listener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int HandshakeMs = 10000;
    static constexpr int RetryAcceptMs = 500;

    explicit Listener(ConnectionLimits limits, std::optional<QSslConfiguration> tls = {},
                      QObject *parent = nullptr);

    bool secure() const { return m_tls.has_value(); }
    const ConnectionLimits &limits() const { return m_limits; }

    // Since when (ms on yieldClock()) a connection handed on may make way for a new one; none
    // while it is in use.
    using Yielding = std::function<std::optional<qint64>(const QTcpSocket *socket)>;
    void setYielding(Yielding since) { m_yielding = std::move(since); }
    qint64 yieldClock() const { return m_clock.elapsed(); }
    void setTrustedProxy(const QHostAddress &proxy) { m_trustedProxy = proxy; }
    const QHostAddress &trustedProxy() const { return m_trustedProxy; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Counted {
        QHostAddress key; // as counted: null for the trusted proxy
        qint64 acceptedMs = 0;
        quint64 order = 0; // of acceptance: the older of two yielding since the same time
        bool handshaking = false;
    };
    bool admit(const QHostAddress &key);
    bool makeRoom();
    void release(QTcpSocket *socket);
    void refuse(qintptr descriptor);
    void handshake(QSslSocket *socket);

    ConnectionLimits m_limits;
    std::optional<QSslConfiguration> m_tls;
    QHostAddress m_trustedProxy;
    Yielding m_yielding;
    QElapsedTimer m_clock;
    QHash<QTcpSocket *, Counted> m_counted;
    quint64 m_accepted = 0;
};

// The limits for this process's number of open files.
ConnectionLimits processConnectionLimits();

// The TLS set-up from a PEM certificate (or chain, the server's first) and its PEM private key
// (RSA or EC): TLS 1.2 or later, and of TLS 1.2 only the suites offeredCipher() keeps. Empty,
// with a plain reason naming the file, when one cannot be read, is not PEM, is an encrypted key
// (no one is there to give its passphrase), or the key is not the certificate's: such a server
// would fail every handshake.
// The suites a TLS 1.2 client may have: forward-secret key exchange (ECDHE, DHE) with an AEAD
// cipher (AES-GCM, ChaCha20-Poly1305), never a pre-shared key; TLS 1.3's own suites as they are.
bool offeredCipher(const QSslCipher &cipher);

std::optional<QSslConfiguration> loadTls(const QString &certPath, const QString &keyPath,
                                         QString *why);

} // namespace vesk::web
