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
    // The client id's beginning (the site's name, for the broker's log). The client adds a
    // random part of its own: a broker takes a connection over from anyone who connects with
    // the same id, so an id that can be guessed lets any broker user knock the site offline.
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
//                 |   +--refused, unreachable, or    | the connection is lost (disconnected())
//                 |   |  no CONNACK in ConnectTimeoutMs
//                 +------ after the back-off ----+---+
//
// Connecting never holds the caller's thread: the broker's name is looked up, and the
// connection opened, on a thread of its own. A connection that fails is closed at once, so no
// broker state (TLS included) leaves a socket that keeps waking the event loop. The client
// reconnects by itself, with a back-off that doubles from one second up to MaxBackOffMs and
// starts again at one second once a connection was accepted; each wait is drawn between half
// of it and all of it, so that sites which lost the broker together do not come back together.
// Subscriptions are made again after every reconnect. Messages published while not connected
// are dropped: the owner republishes its state on connected().
//
// What is published and not yet acknowledged by the broker is at most MaxUnacknowledgedBytes
// (or one message alone, of any size): a broker that takes the connection but no longer
// acknowledges (stuck, or its disk full) would otherwise have the messages pile up in memory. A
// publish that would pass the bound gives the connection up as lost instead (the reason says
// so); the reconnect then sends the state again.
//
// MQTT 5: the broker is told that no packet over MaxPacketBytes is taken (it drops a larger
// message for this client instead of sending it), so an oversized message never reaches memory
// whatever the broker's own limit.
class MqttClient : public QObject {
    Q_OBJECT
public:
    static constexpr int FirstBackOffMs = 1000;
    static constexpr int MaxBackOffMs = 30000;
    static constexpr int ConnectTimeoutMs = 20000;
    static constexpr int MaxPacketBytes = 64 * 1024;
    static constexpr qint64 MaxUnacknowledgedBytes = 4 * 1024 * 1024;

    using QObject::QObject;

    // Starts connecting. False, with why set, when the session cannot be used at all (its TLS
    // cannot be set up): then no connection is attempted, in plain text neither.
    virtual bool start(const MqttSession &session, QString *why) = 0;
    virtual bool isConnected() const = 0;
    // The client id in use (the session's with the random part); empty before start().
    virtual QString clientId() const = 0;
    // Queues a message (QoS 1); false when not connected, the library refused it, or the
    // broker left too much unacknowledged (the connection is then lost).
    virtual bool publish(const QByteArray &topic, const QByteArray &payload, bool retain) = 0;
    // Subscribes now (when connected) and after every reconnect.
    virtual void subscribe(const QByteArray &filter) = 0;

signals:
    void connected();
    // why is the library's plain reason (refused login, connection lost, ...).
    void disconnected(const QString &why);
    // A message from a subscription. retained is set for one its publisher had the broker keep,
    // whether it is handed over at the subscription or as it was published.
    void received(const QByteArray &topic, const QByteArray &payload, bool retained);
};

// The wait before the next attempt after attempts failed in a row (1 s, 2 s, 4 s ... 30 s),
// before its random part is taken off.
inline int backOffMs(int failures)
{
    int wait = MqttClient::FirstBackOffMs;
    for (int i = 1; i < failures && wait < MqttClient::MaxBackOffMs; ++i)
        wait *= 2;
    return wait < MqttClient::MaxBackOffMs ? wait : MqttClient::MaxBackOffMs;
}

} // namespace vesk::fleet
