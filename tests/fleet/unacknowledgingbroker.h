// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

// A broker that takes connections and answers their CONNECT and PINGREQ, as a stuck broker
// does, but never acknowledges a PUBLISH: what a client publishes stays unacknowledged. Reads
// MQTT 5 packets only as far as their fixed header; counts the connections and the PUBLISH
// packets it was sent.
class UnacknowledgingBroker : public QObject {
public:
    int connects = 0;
    int publishes = 0;

    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(*socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void read(QTcpSocket &socket)
    {
        QByteArray &buffer = m_buffers[&socket];
        buffer += socket.readAll();
        while (buffer.size() >= 2) {
            qsizetype length = 0;
            qsizetype at = 1;
            bool complete = false;
            for (int shift = 0; shift <= 21 && at < buffer.size(); shift += 7) {
                const auto byte = quint8(buffer[at++]);
                length |= qsizetype(byte & 0x7f) << shift;
                if (!(byte & 0x80)) {
                    complete = true;
                    break;
                }
            }
            if (!complete || buffer.size() < at + length)
                return;
            answer(socket, quint8(buffer[0]) >> 4);
            buffer.remove(0, at + length);
        }
    }

    void answer(QTcpSocket &socket, int type)
    {
        if (type == 1) { // CONNECT: accepted, no properties
            ++connects;
            socket.write(QByteArray::fromHex("2003000000"));
        } else if (type == 12) { // PINGREQ
            socket.write(QByteArray::fromHex("d000"));
        } else if (type == 3) {
            ++publishes;
        }
    }

    QHash<QTcpSocket *, QByteArray> m_buffers; // outlives the server and its sockets
    QTcpServer m_server;
};
