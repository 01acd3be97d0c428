// SPDX-License-Identifier: GPL-3.0-or-later
#include "httpconnection.h"

#include "requesthead.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QWebSocketServer>

namespace vesk::web {

// Takes one client socket through its requests: Head, Body, Answering, then Idle and back to Head
// while the connection is kept. readable() drives this from socket signals and zero timers,
// resuming wherever m_phase stands. dispatch() gives the complete request to the handler, whose
// answer returns through send(), and that either closes the connection or makes it Idle. A request
// that is not admitted goes to Discarding instead of Body. One timer guards the phases that wait
// for the client. The object is a child of its socket and is deleted with it.
HttpConnection::HttpConnection(QTcpSocket *socket, HttpServer &server, const HttpHandlers &handlers,
                               bool secure, QWebSocketServer *webSockets)
    : QObject(socket), m_socket(socket), m_server(server), m_handlers(handlers), m_secure(secure),
      m_webSockets(webSockets)
{
    m_phaseSince = m_server.clockMs();
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &HttpConnection::expired);
    m_socket->setReadBufferSize(HttpServer::ReadBufferBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readable);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::written);
    // Over TLS, bytes leave the plain buffer before they reach the network, so unsent() can also
    // shrink on this signal.
    if (auto *tls = qobject_cast<QSslSocket *>(m_socket))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::written);
    connect(m_socket, &QTcpSocket::disconnected, m_socket, &QObject::deleteLater);
    enter(Phase::Head, HttpServer::HeadMs);
    // Bytes that came before the connections above were made may raise no further readyRead. The
    // timer lets the constructor finish first.
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &HttpConnection::readable);
}

void HttpConnection::enter(Phase phase, int deadlineMs)
{
    // Entering the same phase again keeps its start time, except for Idle, which counts afresh.
    if (phase != m_phase || phase == Phase::Idle)
        m_phaseSince = m_server.clockMs();
    m_phase = phase;
    if (deadlineMs > 0)
        m_deadline.start(deadlineMs);
    else
        m_deadline.stop();
}

std::optional<qint64> HttpConnection::yieldingSince() const
{
    // Only a connection with no request in hand, or one merely dropping a refused body, reports a
    // time; in Body and Answering it does not yield.
    if (m_phase == Phase::Idle || m_phase == Phase::Head || m_phase == Phase::Discarding)
        return m_phaseSince;
    return std::nullopt;
}

qint64 HttpConnection::unsent() const
{
    const auto *tls = qobject_cast<const QSslSocket *>(m_socket);
    // Encrypted bytes have left bytesToWrite() but still wait in memory, so both buffers count.
    return m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

// The client took some of its answers: a request held back meanwhile is read now.
void HttpConnection::written()
{
    if (m_phase == Phase::Idle && m_socket->bytesAvailable() > 0)
        readable();
}

void HttpConnection::readable()
{
    // A client that sends requests without taking the answers gets no further one handled;
    // written() calls again when the backlog shrinks.
    if (m_phase == Phase::Idle && unsent() > HttpServer::MaxUnsentBytes)
        return;
    if (m_phase == Phase::Idle && m_socket->bytesAvailable() > 0)
        enter(Phase::Head, HttpServer::HeadMs);
    // The phases fall through, so one call can take a whole request that has already arrived. This
    // matters because no new signal need come for bytes already here.
    if (m_phase == Phase::Head && !readHead())
        return;
    if (m_phase == Phase::Body)
        readBody();
    if (m_phase == Phase::Discarding)
        discard();
}

bool HttpConnection::readHead()
{
    // Only peeked: an incomplete head is parsed again from its start when more arrives, and a
    // WebSocket handshake stays unread for handOver().
    const RequestHead head =
        readRequestHead(m_socket->peek(HttpServer::HeaderLimit + 4), HttpServer::HeaderLimit);
    if (head.outcome == RequestHead::Outcome::Incomplete)
        return false;
    if (head.outcome == RequestHead::Outcome::Refused) {
        refuse(head.status, head.message);
        return false;
    }
    m_request = HttpRequest{};
    // Handlers see HEAD as GET; m_headOnly tells serialise() to leave the body out.
    m_headOnly = head.method == "HEAD";
    m_request.method = m_headOnly ? QByteArray("GET") : head.method;
    m_request.path = head.path;
    m_request.query = head.query;
    m_request.headers = head.headers;
    m_request.peer = m_socket->peerAddress();
    m_request.secure = m_secure;
    // Set last, because clientAddress gets the request with its peer and headers already filled
    // in.
    m_request.client =
        m_handlers.clientAddress ? m_handlers.clientAddress(m_request) : m_request.peer;
    m_keepAlive = head.keepAlive;
    m_bodyLength = head.bodyLength;
    if (!m_server.openForwarded(this, m_request.client == m_request.peer ? QHostAddress()
                                                                         : m_request.client)) {
        m_socket->read(head.headBytes);
        refuse(503, "too many connections from this client: try again later");
        return false;
    }

    if (head.upgrade && !m_headOnly) {
        const HttpResponse answer = m_handlers.upgrade(m_request);
        if (answer.status == 101) {
            handOver();
            return false;
        }
        m_socket->read(head.headBytes);
        send(answer, false);
        return false;
    }
    // From here on, what the socket yields is the body.
    m_socket->read(head.headBytes);
    // Judged by the announced length before any of the body is read; a length equal to the limit
    // passes.
    const qint64 limit = m_handlers.bodyLimit(m_request.method, m_request.path);
    if (m_bodyLength > limit) {
        refuse(413, "the body is larger than the " + QByteArray::number(limit) +
                        " bytes this request takes");
        return false;
    }
    if (m_handlers.admit) {
        if (const std::optional<HttpResponse> refusal = m_handlers.admit(m_request)) {
            // Written directly, as send() would disconnect at once. Closing a socket with unread
            // data can make TCP reset the connection and lose the answer, so the body is read and
            // dropped first.
            m_socket->write(
                HttpServer::serialise(*refusal, m_handlers.commonHeaders, false, !m_headOnly));
            enter(Phase::Discarding, HttpServer::BodyMs);
            // Drops what is already here, and disconnects right away if the request has no body.
            discard();
            return false;
        }
    }
    enter(Phase::Body, HttpServer::BodyMs);
    return true;
}

// The WebSocket server reads the handshake itself: it is still unread.
void HttpConnection::handOver()
{
    m_deadline.stop();
    m_phase = Phase::Answering; // the socket is the WebSocket's now: it never yields
    // No signal of the socket reaches this object any more; it is deleted once control is back in
    // the event loop, while the socket lives on.
    disconnect(m_socket, nullptr, this, nullptr);
    QTcpSocket *socket = m_socket;
    deleteLater();
    m_webSockets->handleConnection(socket);
}

void HttpConnection::readBody()
{
    // Asks only for the rest of this body: of 10 bytes with 4 here, 6. Anything beyond belongs to
    // the next request. A length of 0 goes straight to dispatch().
    m_request.body += m_socket->read(m_bodyLength - m_request.body.size());
    if (m_request.body.size() < m_bodyLength)
        return;
    dispatch();
}

void HttpConnection::discard()
{
    m_bodyLength -= m_socket->read(m_bodyLength).size();
    if (m_bodyLength <= 0)
        m_socket->disconnectFromHost();
}

void HttpConnection::dispatch()
{
    // Entered before the handler is called, since it may answer at once and send() then moves on
    // to Idle. No deadline runs while the handler works.
    enter(Phase::Answering, 0);
    const QPointer<HttpConnection> self(this);
    // Shared by both functions and their copies, so only the first answer is sent; self covers an
    // answer that comes after the connection is gone.
    auto answered = std::make_shared<bool>(false);
    m_handlers.request(m_request, HttpResponder(
                                      [self, answered](const HttpResponse &response) {
                                          if (!self || *answered)
                                              return;
                                          *answered = true;
                                          self->send(response, self->m_keepAlive);
                                      },
                                      [self, answered] {
                                          return self && !*answered &&
                                                 self->m_socket->state() ==
                                                     QAbstractSocket::ConnectedState;
                                      }));
}

void HttpConnection::expired()
{
    // A request that has partly arrived gets a 408. Head bytes are only peeked, so they still show
    // in bytesAvailable(). An idle, silent or discarding connection is simply aborted.
    const bool started =
        m_phase == Phase::Body || (m_phase == Phase::Head && m_socket->bytesAvailable() > 0);
    if (started) {
        refuse(408, "the request did not arrive in time");
        return;
    }
    m_socket->abort();
}

void HttpConnection::refuse(int status, const QByteArray &message)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(QJsonObject{{"error", QString::fromUtf8(message)}})
                        .toJson(QJsonDocument::Compact);
    // Never kept alive: the rest of the refused request may still come and would be read as the
    // next head.
    send(response, false);
}

void HttpConnection::send(const HttpResponse &response, bool keepAlive)
{
    m_socket->write(
        HttpServer::serialise(response, m_handlers.commonHeaders, keepAlive, !m_headOnly));
    m_headOnly = false;
    if (!keepAlive) {
        // Stops the deadline and makes readable() ignore further input. disconnectFromHost() still
        // writes out the pending answer before it closes.
        enter(Phase::Answering, 0);
        m_socket->disconnectFromHost();
        return;
    }
    m_request = HttpRequest{};
    enter(Phase::Idle, HttpServer::IdleMs);
    // A following request that is already buffered may raise no new readyRead. Going through the
    // event loop keeps a row of requests answered at once from nesting send() inside send().
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &HttpConnection::readable);
}

} // namespace vesk::web
