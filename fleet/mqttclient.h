// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace vesk::fleet {

// How to reach and log in to the broker, and the site's last will.
struct MqttSession {
    QString host;
    quint16 port = 1883;
    bool tls = false;
    QString caFile; // for TLS; the system's CAs when empty
    QString user;   // anonymous when empty
    QByteArray password;
    QString clientId;
    int keepAliveS = 60;
    QByteArray willTopic; // none when empty; sent retained
    QByteArray willPayload;
};

// The broker, as the fleet code sees it: the one seam between it and the MQTT library, so that
// tests can put a client of their own in its place.
//
//   start() --> Connecting --CONNACK accepted--> Connected (connected())
//                 ^   |                              |
//                 |   +--refused or unreachable--+   | the connection is lost (disconnected())
//                 +------ after the back-off ----+---+
//
// The client reconnects by itself, with a back-off that doubles from one second up to
// MaxBackOffMs and starts again at one second once a connection was accepted. Subscriptions
// are made again after every reconnect. Messages published while not connected are dropped:
// the owner republishes its state on connected().
class MqttClient : public QObject {
    Q_OBJECT
public:
    static constexpr int FirstBackOffMs = 1000;
    static constexpr int MaxBackOffMs = 30000;

    using QObject::QObject;

    // Starts connecting. False, with why set, when the session cannot be used at all (its TLS
    // cannot be set up): then no connection is attempted, in plain text neither.
    virtual bool start(const MqttSession &session, QString *why) = 0;
    virtual bool isConnected() const = 0;
    // Queues a message (QoS 1); false when not connected or the library refused it.
    virtual bool publish(const QByteArray &topic, const QByteArray &payload, bool retain) = 0;
    // Subscribes now (when connected) and after every reconnect.
    virtual void subscribe(const QByteArray &filter) = 0;

signals:
    void connected();
    // why is the library's plain reason (refused login, connection lost, ...).
    void disconnected(const QString &why);
    // A message from a subscription; retained is set for one the broker kept.
    void received(const QByteArray &topic, const QByteArray &payload, bool retained);
};

// The wait before the next attempt after attempts failed in a row (1 s, 2 s, 4 s ... 30 s).
inline int backOffMs(int failures)
{
    int wait = MqttClient::FirstBackOffMs;
    for (int i = 1; i < failures && wait < MqttClient::MaxBackOffMs; ++i)
        wait *= 2;
    return wait < MqttClient::MaxBackOffMs ? wait : MqttClient::MaxBackOffMs;
}

} // namespace vesk::fleet
