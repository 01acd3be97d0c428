// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The spot feed's connection as a test drives it: opens are noted and answered by the test,
// bytes the node "sends" are queued with receive(), what the feed writes is kept.
#include "spotconnection.h"

#include <QStringList>

class FakeConnection : public vesk::spots::SpotConnection {
public:
    QStringList opens; // "host:port" of each open()
    QByteArray written;
    QByteArray pending; // received, not read yet
    bool connected = false;

    void open(const QString &host, quint16 port) override
    {
        opens << QStringLiteral("%1:%2").arg(host).arg(port);
        connected = false;
        pending.clear();
    }
    void abort() override
    {
        connected = false;
        pending.clear();
    }
    void write(const QByteArray &bytes) override { written += bytes; }
    QByteArray read(qint64 max) override
    {
        const QByteArray out = pending.left(max);
        pending.remove(0, out.size());
        return out;
    }
    qint64 bytesAvailable() const override { return pending.size(); }

    // The node accepts the connection.
    void accept()
    {
        connected = true;
        emit opened();
    }
    void receive(const QByteArray &bytes)
    {
        pending += bytes;
        emit readyRead();
    }
    // The node closes the connection (or refuses the attempt).
    void drop(const QString &why = QStringLiteral("closed"))
    {
        connected = false;
        emit closed(why);
    }
};
