// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connectionlimits.h"

#include <QSslCipher>
#include <QSslConfiguration>
#include <QTcpServer>

#include <optional>

class QSslSocket;

namespace vesk::web {

// The server's listening socket. It accepts whatever clients do: a connection over the limits
// is answered 503 (closed at once under TLS) and the listener goes on; under TLS it does the
// handshake itself, each bounded to HandshakeMs, and hands a connection on only once it is
// encrypted. Nothing waits in its queue longer than the event that put it there, so clients
// that connect and never finish a handshake cannot fill a backlog and pause it. When accepting
// fails (no descriptor left), it tries again after RetryAcceptMs.
//
//   accepted --over the limits--> 503 / closed
//            --plain--> pending --> HttpServer
//            --TLS--> handshaking --encrypted--> pending --> HttpServer
//                                 --error, gone, HandshakeMs--> closed
//   counted (ConnectionLimits) from accepted until the socket is gone
class Listener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int HandshakeMs = 10000;
    static constexpr int RetryAcceptMs = 500;

    explicit Listener(ConnectionLimits limits, std::optional<QSslConfiguration> tls = {},
                      QObject *parent = nullptr);

    bool secure() const { return m_tls.has_value(); }
    const ConnectionLimits &limits() const { return m_limits; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void refuse(qintptr descriptor);
    void handshake(QSslSocket *socket);

    ConnectionLimits m_limits;
    std::optional<QSslConfiguration> m_tls;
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
