// SPDX-License-Identifier: GPL-3.0-or-later
#include "httpserver.h"

#include "httpconnection.h"
#include "listener.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace vesk::web {

HttpServer::HttpServer(QTcpServer *listener, HttpHandlers handlers, bool secure, QObject *parent)
    : QObject(parent), m_listener(listener), m_handlers(std::move(handlers)), m_secure(secure),
      m_webSockets(
          new QWebSocketServer(QStringLiteral("vesk-web"), QWebSocketServer::NonSecureMode, this))
{
    m_clock.start();
    m_listener->setParent(this);
    if (auto *listening = qobject_cast<Listener *>(m_listener)) {
        m_forwarded = ConnectionLimits(listening->limits().totalLimit(),
                                       listening->limits().perAddressLimit());
        // One clock for both, so that the ages of connections compare exactly.
        m_listening = listening;
        listening->setYielding([this](const QTcpSocket *socket) {
            const HttpConnection *connection = m_connections.value(socket);
            return connection ? connection->yieldingSince() : std::nullopt;
        });
    }
    // A browser that reached the server over TLS keeps to it for a year.
    if (m_secure)
        m_handlers.commonHeaders.append(
            qMakePair(QByteArray("Strict-Transport-Security"), QByteArray("max-age=31536000")));
    connect(m_listener, &QTcpServer::pendingConnectionAvailable, this, &HttpServer::accept);
    connect(m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = m_webSockets->nextPendingConnection()) {
            if (m_handlers.accepted)
                m_handlers.accepted(socket, HttpRequest{});
            else
                socket->deleteLater();
        }
    });
}

HttpServer::~HttpServer() = default;

void HttpServer::accept()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        auto *connection = new HttpConnection(socket, *this, m_handlers, m_secure, m_webSockets);
        m_connections.insert(socket, connection);
        connect(connection, &QObject::destroyed, this, [this, socket, connection] {
            m_connections.remove(socket);
            closeForwarded(connection);
        });
    }
}

qint64 HttpServer::clockMs() const
{
    return m_listening ? m_listening->yieldClock() : m_clock.elapsed();
}

bool HttpServer::openForwarded(HttpConnection *connection, const QHostAddress &client)
{
    const auto found = m_forwardedFor.constFind(connection);
    if (found != m_forwardedFor.constEnd() &&
        ConnectionLimits::key(*found) == ConnectionLimits::key(client))
        return true;
    closeForwarded(connection);
    if (client.isNull())
        return true;
    if (!m_forwarded.open(client))
        return false;
    m_forwardedFor.insert(connection, client);
    return true;
}

void HttpServer::closeForwarded(HttpConnection *connection)
{
    const auto found = m_forwardedFor.constFind(connection);
    if (found == m_forwardedFor.constEnd())
        return;
    m_forwarded.close(*found);
    m_forwardedFor.erase(found);
}

QByteArray HttpServer::reason(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    }
    // A status missing above still gets a phrase, so the status line keeps its three parts, as in
    // "418 Status" after the version.
    return "Status";
}

QByteArray HttpServer::serialise(const HttpResponse &response,
                                 const QList<QPair<QByteArray, QByteArray>> &common, bool keepAlive,
                                 bool withBody)
{
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    const auto add = [&out](const QByteArray &name, const QByteArray &value) {
        out += name + ": " + value + "\r\n";
    };
    // Common headers come first and the response's own are added after them; a name present in
    // both is sent twice, not replaced.
    for (const auto &[name, value] : common)
        add(name, value);
    for (const auto &[name, value] : response.headers)
        add(name, value);
    // Content-Type is left out just for a 204 with an empty body.
    if (!response.body.isEmpty() || response.status != 204)
        add("Content-Type", response.contentType);
    // The length is that of the full body even when withBody is false: the answer to a HEAD
    // request may announce 120 bytes and send none.
    add("Content-Length", QByteArray::number(response.body.size()));
    add("Connection", keepAlive ? "keep-alive" : "close");
    return out + "\r\n" + (withBody ? response.body : QByteArray());
}

} // namespace vesk::web
