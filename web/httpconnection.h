// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "httpserver.h"

#include <QTimer>

namespace vesk::web {

// One client connection of the HTTP server: reads a request, hands it on, writes the answer,
// and reads the next. Lives as long as its socket.
//
//   Head --head in, admitted--> Body --body in--> Answering --answer, kept--> Idle --byte--> Head
//   Head: HeadMs         Body: BodyMs            no deadline                  IdleMs
//   refused after the head, its body unread: Discarding (the body is read and dropped, then the
//   connection closes, so that the client reads the refusal rather than a reset)
//   a deadline passed in Head (bytes received) or Body: 408, closed; in Idle or Head (none): closed
//   a request naming a forwarded client over its bound (HttpServer::openForwarded): 503, closed
//   Idle with more than HttpServer::MaxUnsentBytes of answers unsent: the next request is not
//   read until the client has taken them (its IdleMs runs on); the socket buffers at most
//   ReadBufferBytes of what the client sends, so a client that pipelines requests and reads no
//   answer holds only its own bounded share of memory
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, HttpServer &server, const HttpHandlers &handlers,
                   bool secure, QWebSocketServer *webSockets);

    // Since when (ms on the server's clock) the connection may make way for a new one at the
    // cap: while Idle, Head or Discarding (no request of it is under way, or none admitted yet).
    std::optional<qint64> yieldingSince() const;

private:
    enum class Phase { Idle, Head, Body, Answering, Discarding };

    void enter(Phase phase, int deadlineMs);
    void readable();
    bool readHead();
    void readBody();
    void discard();
    void dispatch();
    void expired();
    void handOver();
    void refuse(int status, const QByteArray &message);
    void send(const HttpResponse &response, bool keepAlive);
    qint64 unsent() const;
    void written();

    QTcpSocket *m_socket;
    HttpServer &m_server;
    const HttpHandlers &m_handlers;
    bool m_secure;
    QWebSocketServer *m_webSockets;
    QTimer m_deadline;
    Phase m_phase = Phase::Head;
    qint64 m_phaseSince = 0;
    HttpRequest m_request;
    qint64 m_bodyLength = 0;
    bool m_keepAlive = true;
    bool m_headOnly = false; // a HEAD request: the answer goes without its body
};

} // namespace vesk::web
