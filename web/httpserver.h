// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connectionlimits.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace vesk::web {

class HttpConnection;
class Listener;

// One HTTP/1.1 request, whole: the body is read only once its declared length was accepted and
// the request was admitted. A HEAD request is handed on as GET; its answer goes out without
// the body.
struct HttpRequest {
    QByteArray method;
    QByteArray path;                       // without the query
    QByteArray query;                      // after "?", undecoded
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QHostAddress peer;   // the other end of the connection
    QHostAddress client; // the client: the peer, or whom HttpHandlers::clientAddress names
    bool secure = false; // came over TLS

    QByteArray header(const QByteArray &name) const { return headers.value(name); }
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers
};

// Answers a request once, now or later (after the unit answered). Answering after the client
// went away does nothing.
class HttpResponder {
public:
    HttpResponder() = default;
    explicit HttpResponder(std::function<void(const HttpResponse &)> send,
                           std::function<bool()> waiting = {})
        : m_send(std::move(send)), m_waiting(std::move(waiting))
    {
    }
    void operator()(const HttpResponse &response) const
    {
        if (m_send)
            m_send(response);
    }
    // True while the client is there and has had no answer: work for a client that went away
    // is not carried out.
    bool waiting() const { return m_waiting ? m_waiting() : bool(m_send); }

private:
    std::function<void(const HttpResponse &)> m_send;
    std::function<bool()> m_waiting;
};

// What the server asks of its owner.
struct HttpHandlers {
    // The largest body accepted for a request line; a declared length above it is answered 413
    // before a byte of the body is read.
    std::function<qint64(const QByteArray &method, const QByteArray &path)> bodyLimit;
    // Asked once a request's head is in, before a byte of its body is read: an answer refuses
    // the request there (a request without credentials never has its body buffered).
    std::function<std::optional<HttpResponse>(const HttpRequest &head)> admit;
    // The client's address for a request whose head is in; the connection's peer when unset.
    // Whatever keys on the client (logins, logs) reads HttpRequest::client, set from this.
    std::function<QHostAddress(const HttpRequest &head)> clientAddress;
    // Every complete request.
    std::function<void(const HttpRequest &request, HttpResponder respond)> request;
    // A WebSocket upgrade request: an answer with status 101 accepts it (the socket is then
    // handed over to accepted), any other is sent as the refusal.
    std::function<HttpResponse(const HttpRequest &request)> upgrade;
    std::function<void(QWebSocket *socket, const HttpRequest &request)> accepted;
    // Headers every response carries.
    QList<QPair<QByteArray, QByteArray>> commonHeaders;
};

// A small HTTP/1.1 server on a TCP (or TLS) listener, with persistent connections, one request
// at a time on each. Its bounds: the request line and headers at most HeaderLimit bytes, the
// body as bodyLimit allows (Content-Length required; chunked bodies are refused). Each request
// has absolute deadlines, however slowly its bytes trickle in: its head within HeadMs (from
// the connection, or from its first byte on a kept connection), its body within BodyMs after
// the head; a late request is answered 408 and its connection closed. A kept connection
// without a new request for IdleMs is closed. While an answer is awaited (an action waits its
// turn at the unit) no deadline runs, so a request is never cut off and carried out too. A
// connection whose answers wait unsent beyond MaxUnsentBytes is not read again until the client
// takes them, and the bytes a connection buffers from its client are at most ReadBufferBytes.
// The listener (see listener.h) bounds the connections in total and per address, and at the
// total bound closes the connection idle longest (or whose request is not in yet) to make way
// for a new one. A request that the trusted proxy forwards for a client counts its connection
// for that client, under the same bound per address: over it, 503 and the connection closes.
// Over TLS every answer carries Strict-Transport-Security.
class HttpServer : public QObject {
    Q_OBJECT
public:
    static constexpr int HeaderLimit = 16 * 1024;
    static constexpr int IdleMs = 60000;
    static constexpr int HeadMs = 10000;
    static constexpr int BodyMs = 30000;
    static constexpr qint64 MaxUnsentBytes = 64 * 1024;
    static constexpr qint64 ReadBufferBytes = 2 * HeaderLimit + 8;

    // listener is listening already (a QTcpServer or a QSslServer); the server takes it.
    HttpServer(QTcpServer *listener, HttpHandlers handlers, bool secure, QObject *parent = nullptr);
    ~HttpServer() override;

    // The text of a status code ("Not Found").
    static QByteArray reason(int status);
    // Milliseconds on the server's monotonic clock.
    qint64 clockMs() const;
    // Counts connection for the forwarded client (null: none, its own peer counted already);
    // false when the client is over its bound. A connection counts for one client at a time,
    // until it is gone.
    bool openForwarded(HttpConnection *connection, const QHostAddress &client);

    // The whole response as it goes on the wire; without the body (but with its length) for a
    // HEAD request.
    static QByteArray serialise(const HttpResponse &response,
                                const QList<QPair<QByteArray, QByteArray>> &common, bool keepAlive,
                                bool withBody = true);

private:
    void accept();
    void closeForwarded(HttpConnection *connection);

    QTcpServer *m_listener;
    HttpHandlers m_handlers;
    bool m_secure;
    QWebSocketServer *m_webSockets;
    QElapsedTimer m_clock;
    const Listener *m_listening = nullptr; // the listener when it is one: its clock is used
    QHash<const QTcpSocket *, HttpConnection *> m_connections;
    ConnectionLimits m_forwarded{ConnectionLimits::MaxTotal, ConnectionLimits::MaxTotal / 4};
    QHash<HttpConnection *, QHostAddress> m_forwardedFor;
};

} // namespace vesk::web
