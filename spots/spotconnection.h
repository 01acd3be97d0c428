// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace vesk::spots {

// The one seam of the spot feed: a byte stream to a DX cluster node, opened by name and port.
// Everything is asynchronous on the event loop; nothing blocks. Tests give a fake.
class SpotConnection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts connecting; opened() or closed() follows.
    virtual void open(const QString &host, quint16 port) = 0;
    // Ends the connection, or the attempt, without a closed() signal.
    virtual void abort() = 0;
    virtual void write(const QByteArray &bytes) = 0;
    // Up to max of the bytes received and not yet read.
    virtual QByteArray read(qint64 max) = 0;
    virtual qint64 bytesAvailable() const = 0;

signals:
    void opened();
    void readyRead();
    // The connection, or the attempt, ended (refused, reset, closed by the node).
    void closed(const QString &why);
};

// The seam's system side: a QTcpSocket whose buffer holds at most ReadBufferBytes, so that a
// node that sends faster than the feed reads is held back by TCP, not buffered here.
std::unique_ptr<SpotConnection> createTcpSpotConnection();
inline constexpr qint64 ReadBufferBytes = 64 * 1024;

} // namespace vesk::spots
