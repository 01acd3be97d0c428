// SPDX-License-Identifier: GPL-3.0-or-later
#include "spotconnection.h"

#include <QTcpSocket>

namespace vesk::spots {

namespace {

// Carries the spot feed over a QTcpSocket, passing its connected and readyRead signals straight
// on. The several ways a socket can end are folded into one closed() with a reason. m_ended keeps
// that rule: open() clears it, and the first ending or an abort() sets it, after which ended()
// stays silent.
class TcpSpotConnection : public SpotConnection {
public:
    TcpSpotConnection()
    {
        // With a bounded buffer the socket stops taking data from the network while the reader
        // lags, instead of growing in memory.
        m_socket.setReadBufferSize(ReadBufferBytes);
        connect(&m_socket, &QTcpSocket::connected, this, &SpotConnection::opened);
        connect(&m_socket, &QTcpSocket::readyRead, this, &SpotConnection::readyRead);
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] { ended(); });
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] { ended(); });
    }

    // The socket's end as it is destroyed is no closed().
    ~TcpSpotConnection() override { m_socket.disconnect(this); }

    void open(const QString &host, quint16 port) override
    {
        m_ended = false;
        m_socket.abort();
        m_socket.connectToHost(host, port);
    }
    void abort() override
    {
        // Set before the socket's abort(), which can emit disconnected() at once; otherwise the
        // caller would get a closed() for its own abort.
        m_ended = true;
        m_socket.abort();
    }
    void write(const QByteArray &bytes) override { m_socket.write(bytes); }
    QByteArray read(qint64 max) override { return m_socket.read(max); }
    qint64 bytesAvailable() const override { return m_socket.bytesAvailable(); }

private:
    // The error and the disconnect of one ending come as one closed().
    void ended()
    {
        if (m_ended)
            return;
        m_ended = true;
        // UnknownSocketError is also what a socket holds before any error, so errorString() would
        // tell nothing useful here.
        const QString why = m_socket.error() == QAbstractSocket::UnknownSocketError
                                ? QStringLiteral("the node closed the connection")
                                : m_socket.errorString();
        emit closed(why);
    }

    QTcpSocket m_socket;
    bool m_ended = false;
};

} // namespace

std::unique_ptr<SpotConnection> createTcpSpotConnection()
{
    return std::make_unique<TcpSpotConnection>();
}

} // namespace vesk::spots
