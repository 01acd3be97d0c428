// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "httpserver.h"

#include <QTimer>

namespace vesk::web {

// One client connection of the HTTP server: reads a request, hands it on, writes the answer,
// and reads the next. Lives as long as its socket.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, const HttpHandlers &handlers, bool secure,
                   QWebSocketServer *webSockets);

private:
    enum class Phase { Head, Body, Answering };

    void readable();
    bool readHead();
    void readBody();
    void dispatch();
    void refuse(int status, const QByteArray &message);
    void send(const HttpResponse &response, bool keepAlive);
    bool upgradeRequested() const;

    QTcpSocket *m_socket;
    const HttpHandlers &m_handlers;
    bool m_secure;
    QWebSocketServer *m_webSockets;
    QTimer m_idle;
    Phase m_phase = Phase::Head;
    HttpRequest m_request;
    qint64 m_bodyLength = 0;
    bool m_keepAlive = true;
};

} // namespace vesk::web
