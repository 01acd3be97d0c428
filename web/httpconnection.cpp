// SPDX-License-Identifier: GPL-3.0-or-later
#include "httpconnection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocketServer>

namespace vesk::web {

namespace {

bool isDigits(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, const HttpHandlers &handlers, bool secure,
                               QWebSocketServer *webSockets)
    : QObject(socket), m_socket(socket), m_handlers(handlers), m_secure(secure),
      m_webSockets(webSockets)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(HttpServer::IdleMs);
    connect(&m_idle, &QTimer::timeout, m_socket, &QTcpSocket::abort);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readable);
    connect(m_socket, &QTcpSocket::disconnected, m_socket, &QObject::deleteLater);
    m_idle.start();
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &HttpConnection::readable);
}

void HttpConnection::readable()
{
    m_idle.start();
    if (m_phase == Phase::Head && !readHead())
        return;
    if (m_phase == Phase::Body)
        readBody();
}

bool HttpConnection::readHead()
{
    const QByteArray peeked = m_socket->peek(HttpServer::HeaderLimit + 4);
    const qsizetype end = peeked.indexOf("\r\n\r\n");
    if (end < 0) {
        if (peeked.size() >= HttpServer::HeaderLimit)
            refuse(431, "the request's headers exceed 16 KB");
        return false;
    }
    const QList<QByteArray> lines = peeked.left(end).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    if (first.size() != 3 || !first[1].startsWith('/') || !first[2].startsWith("HTTP/1.")) {
        refuse(400, "malformed request line");
        return false;
    }
    m_request = HttpRequest{};
    m_request.method = first[0];
    const qsizetype question = first[1].indexOf('?');
    m_request.path = question < 0 ? first[1] : first[1].left(question);
    m_request.query = question < 0 ? QByteArray() : first[1].mid(question + 1);
    m_request.peer = m_socket->peerAddress();
    m_request.secure = m_secure;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            refuse(400, "malformed header line");
            return false;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (m_request.headers.contains(name) && m_request.headers.value(name) != value &&
            (name == "content-length" || name == "host" || name == "origin")) {
            refuse(400, "conflicting " + name + " headers");
            return false;
        }
        m_request.headers.insert(name, value);
    }
    m_keepAlive = first[2] == "HTTP/1.1" && m_request.header("connection").toLower() != "close";

    if (upgradeRequested()) {
        const HttpResponse answer = m_handlers.upgrade(m_request);
        if (answer.status != 101) {
            m_socket->read(end + 4);
            m_keepAlive = false;
            send(answer, false);
            return false;
        }
        // The WebSocket server reads the handshake itself: it is still unread.
        m_idle.stop();
        disconnect(m_socket, nullptr, this, nullptr);
        QTcpSocket *socket = m_socket;
        deleteLater();
        m_webSockets->handleConnection(socket);
        return false;
    }
    m_socket->read(end + 4);
    if (m_request.headers.contains("transfer-encoding")) {
        refuse(411, "send the body with a Content-Length");
        return false;
    }
    const QByteArray length = m_request.header("content-length");
    m_bodyLength = 0;
    if (!length.isEmpty()) {
        if (!isDigits(length)) {
            refuse(400, "malformed Content-Length");
            return false;
        }
        m_bodyLength = length.toLongLong();
    }
    const qint64 limit = m_handlers.bodyLimit(m_request.method, m_request.path);
    if (m_bodyLength > limit) {
        refuse(413, "the body is larger than the " + QByteArray::number(limit) +
                        " bytes this request takes");
        return false;
    }
    m_phase = Phase::Body;
    return true;
}

bool HttpConnection::upgradeRequested() const
{
    return m_request.header("upgrade").toLower() == "websocket";
}

void HttpConnection::readBody()
{
    m_request.body += m_socket->read(m_bodyLength - m_request.body.size());
    if (m_request.body.size() < m_bodyLength)
        return;
    dispatch();
}

void HttpConnection::dispatch()
{
    m_phase = Phase::Answering;
    const QPointer<HttpConnection> self(this);
    auto answered = std::make_shared<bool>(false);
    m_handlers.request(m_request, HttpResponder([self, answered](const HttpResponse &response) {
                           if (!self || *answered)
                               return;
                           *answered = true;
                           self->send(response, self->m_keepAlive);
                       }));
}

void HttpConnection::refuse(int status, const QByteArray &message)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(QJsonObject{{"error", QString::fromUtf8(message)}})
                        .toJson(QJsonDocument::Compact);
    m_phase = Phase::Answering;
    send(response, false);
}

void HttpConnection::send(const HttpResponse &response, bool keepAlive)
{
    m_socket->write(HttpServer::serialise(response, m_handlers.commonHeaders, keepAlive));
    if (!keepAlive) {
        m_idle.stop();
        m_socket->disconnectFromHost();
        return;
    }
    m_phase = Phase::Head;
    m_request = HttpRequest{};
    m_idle.start();
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &HttpConnection::readable);
}

} // namespace vesk::web
