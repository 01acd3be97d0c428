// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace vesk::web {

// One HTTP/1.1 request, whole: the body is read only once its declared length was accepted.
struct HttpRequest {
    QByteArray method;
    QByteArray path;                       // without the query
    QByteArray query;                      // after "?", undecoded
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QHostAddress peer;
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
    explicit HttpResponder(std::function<void(const HttpResponse &)> send) : m_send(std::move(send))
    {
    }
    void operator()(const HttpResponse &response) const
    {
        if (m_send)
            m_send(response);
    }

private:
    std::function<void(const HttpResponse &)> m_send;
};

// What the server asks of its owner.
struct HttpHandlers {
    // The largest body accepted for a request line; a declared length above it is answered 413
    // before a byte of the body is read.
    std::function<qint64(const QByteArray &method, const QByteArray &path)> bodyLimit;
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
// body as bodyLimit allows (Content-Length required; chunked bodies are refused), and a
// connection idle or stuck in a request longer than IdleMs is closed.
class HttpServer : public QObject {
    Q_OBJECT
public:
    static constexpr int HeaderLimit = 16 * 1024;
    static constexpr int IdleMs = 60000;

    // listener is listening already (a QTcpServer or a QSslServer); the server takes it.
    HttpServer(QTcpServer *listener, HttpHandlers handlers, bool secure, QObject *parent = nullptr);
    ~HttpServer() override;

    // The text of a status code ("Not Found").
    static QByteArray reason(int status);
    // The whole response as it goes on the wire.
    static QByteArray serialise(const HttpResponse &response,
                                const QList<QPair<QByteArray, QByteArray>> &common, bool keepAlive);

private:
    void accept();

    QTcpServer *m_listener;
    HttpHandlers m_handlers;
    bool m_secure;
    QWebSocketServer *m_webSockets;
};

} // namespace vesk::web
