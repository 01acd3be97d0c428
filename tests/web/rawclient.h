// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Requests as an attacker or a browser sends them: from a chosen loopback address, in plain
// HTTP or through TLS to a proxy, and a WebSocket with the headers a browser gives it.
#include "webserver.h"

#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QWebSocket>

#include <memory>

// One request with its own connection from source (any loopback address of 127.0.0.0/8; the
// system's choice when null), to port on 127.0.0.1; through TLS, trusting ca, when ca is given.
inline HttpReply exchange(quint16 port, const QByteArray &bytes, const QHostAddress &source = {},
                          const QList<QSslCertificate> &ca = {}, int timeoutMs = 20000)
{
    std::unique_ptr<QTcpSocket> socket;
    if (ca.isEmpty()) {
        socket = std::make_unique<QTcpSocket>();
    } else {
        auto *tls = new QSslSocket;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(ca);
        tls->setSslConfiguration(config);
        socket.reset(tls);
    }
    if (!source.isNull() && !socket->bind(source))
        return {};
    if (ca.isEmpty())
        socket->connectToHost(QHostAddress::LocalHost, port);
    else
        static_cast<QSslSocket *>(socket.get())->connectToHostEncrypted("localhost", port);
    const bool up = ca.isEmpty() ? socket->waitForConnected(5000)
                                 : static_cast<QSslSocket *>(socket.get())->waitForEncrypted(10000);
    if (!up)
        return {};
    socket->write(bytes);
    return readReply(*socket, timeoutMs);
}

inline QByteArray loginBody(const QByteArray &password)
{
    return R"({"password":")" + password + "\"}";
}

// The Set-Cookie header of reply for cookie name (its whole value), empty when none.
inline QByteArray setCookie(const HttpReply &reply, const QByteArray &name)
{
    for (const QByteArray &cookie : reply.cookies)
        if (cookie.startsWith(name + '='))
            return cookie;
    return {};
}

// "Cookie: name=value" for the Set-Cookie header cookie.
inline QByteArray cookieHeader(const QByteArray &cookie)
{
    return "Cookie: " + cookie.split(';').first();
}

// A WebSocket to url with the given headers ("Name", "value"); connected on return, or not.
inline std::unique_ptr<QWebSocket> openEvents(const QUrl &url, const QByteArray &origin,
                                              const QList<QPair<QByteArray, QByteArray>> &headers,
                                              const QList<QSslCertificate> &ca = {})
{
    auto socket = std::make_unique<QWebSocket>(QString::fromLatin1(origin));
    if (!ca.isEmpty()) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(ca);
        socket->setSslConfiguration(config);
    }
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    socket->open(request);
    QElapsedTimer clock;
    clock.start();
    while ((socket->state() == QAbstractSocket::ConnectingState ||
            socket->state() == QAbstractSocket::HostLookupState) &&
           clock.elapsed() < 15000)
        QTest::qWait(20);
    return socket;
}
