// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A DX cluster node of the test's own on a loopback port, speaking as the skimmer network's
// telnet port does: a banner, the prompt "Please enter your call: " without a line end, a
// greeting after the login, then spot lines. While it streams, each tick sends a spot of every
// call of the crowd (thousands over a test), busted spots of the beacon's call, a line over
// the bound, and, while the beacon is on, one spot of the beacon. A drip sends a line one byte
// at a time; drop() closes every connection.
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTime>
#include <QTimer>

class SpotServer : public QObject {
public:
    QStringList logins; // the calls the clients logged in with, in order
    QString beaconCall = QStringLiteral("QZ1XYZ/B");
    bool beaconOn = false;
    int snr = 15;
    int ticks = 0;

    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &SpotServer::accept);
        m_tick.setInterval(200);
        connect(&m_tick, &QTimer::timeout, this, &SpotServer::tick);
        return m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    void stream(bool on) { on ? m_tick.start() : m_tick.stop(); }
    int clients() const { return int(m_loggedIn.size()); }

    static QByteArray spotLine(const QString &spotter, const QString &call, int snr,
                               const QString &type = QStringLiteral("BEACON"))
    {
        return QStringLiteral("DX de %1 %2  %3 CW %4 dB  18 WPM  %5 %6Z\r\n")
            .arg(spotter + QStringLiteral("-#:"), -12)
            .arg(QStringLiteral("28263.9"), 9)
            .arg(call, -12)
            .arg(snr, 3)
            .arg(type, -10)
            .arg(QTime::currentTime().toString(QStringLiteral("HHmm")))
            .toLatin1();
    }

    void send(const QByteArray &bytes)
    {
        for (const auto &client : std::as_const(m_loggedIn))
            if (client)
                client->write(bytes);
    }
    // Sends line a byte every msPerByte.
    void drip(const QByteArray &line, int msPerByte)
    {
        auto *timer = new QTimer(this);
        auto at = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, this, [this, timer, line, at] {
            send(line.mid((*at)++, 1));
            if (*at >= line.size())
                timer->deleteLater();
        });
        timer->start(msPerByte);
    }
    void drop()
    {
        for (const auto &client : std::as_const(m_loggedIn))
            if (client)
                client->disconnectFromHost();
        m_loggedIn.clear();
    }

private:
    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            client->setParent(this);
            client->write("\r\nWelcome to the QZ test node, a node for callsign holders\r\n"
                          "Please enter your call: ");
            connect(client, &QTcpSocket::readyRead, this, [this, client] {
                if (!client->canReadLine())
                    return;
                logins << QString::fromLatin1(client->readLine()).trimmed();
                client->write(
                    QStringLiteral("Hello %1, this is QZ test node.\r\n%1 de QZTEST >\r\n")
                        .arg(logins.last())
                        .toLatin1());
                m_loggedIn.append(client);
                disconnect(client, &QTcpSocket::readyRead, this, nullptr);
            });
        }
    }

    void tick()
    {
        ++ticks;
        QByteArray lines;
        // The crowd: 40 calls a tick, new ones every tick.
        for (int i = 0; i < 40; ++i)
            lines += spotLine(QStringLiteral("DK8NE"),
                              QStringLiteral("QY%1%2").arg(i % 10).arg(
                                  QString::number(ticks * 40 + i, 36).toUpper()),
                              i % 30, QStringLiteral("CQ"));
        // Busted spots of the beacon's call, and a line over the bound.
        lines += spotLine(QStringLiteral("W3OA"), QStringLiteral("QZ1XVZ/B"), 20);
        lines += spotLine(QStringLiteral("W3OA"), QStringLiteral("QZ1XYZ/8"), 20);
        lines += QByteArray(300, 'Z') + ' ' + spotLine(QStringLiteral("W3OA"), beaconCall, 30);
        if (beaconOn && ticks % 5 == 0)
            lines += spotLine(QStringLiteral("KM3T-2"), beaconCall, snr);
        send(lines);
    }

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_loggedIn;
    QTimer m_tick;
};
