// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mqttclient.h"

#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace vesk::fleet {

// MqttClient on libmosquitto (the broker's own client library), driven from Qt's event loop.
// Each attempt has a library handle of its own. Its connection is opened on a short-lived
// thread of the attempt's (the library's connect looks the name up and waits for the TCP
// handshake); from then on the handle is used on the event loop's thread only: its socket is
// watched with QSocketNotifiers (read, and write while the library has bytes queued), and
// mosquitto_loop() is run with no wait whenever the socket is ready, after each publish and
// once a second for the keep-alive. The library calls back inside that call. A failed attempt,
// or a lost connection, gives its handle up (the socket closes with it) and the next attempt
// starts with a new one after the back-off; a thread still connecting a given-up handle ends by
// itself and frees it.
class MosquittoClient : public MqttClient {
    Q_OBJECT
public:
    explicit MosquittoClient(QObject *parent = nullptr);
    ~MosquittoClient() override;

    bool start(const MqttSession &session, QString *why) override;
    bool isConnected() const override { return m_connected; }
    QString clientId() const override { return m_clientId; }
    bool publish(const QByteArray &topic, const QByteArray &payload, bool retain) override;
    void subscribe(const QByteArray &filter) override;
    // The bytes published on this connection that the broker has not acknowledged yet.
    qint64 unacknowledgedBytes() const;

    // Opens an attempt's connection, on the attempt's thread: the library's connect
    // (mosquitto_connect_bind_v5, which looks the name up) unless a test puts another in its
    // place, to model a name server that takes its time. Set before start().
    using Opener = std::function<int(mosquitto *handle, const char *host, int port, int keepAlive,
                                     const mqtt5__property *properties)>;
    void setOpener(Opener opener) { m_opener = std::move(opener); }

private:
    struct Attempt;

    static void onConnect(mosquitto *, void *attempt, int rc);
    static void onDisconnect(mosquitto *, void *attempt, int rc);
    static void onMessage(mosquitto *, void *attempt, const mosquitto_message *message);
    static void onPublish(mosquitto *, void *attempt, int mid);
    static void onLog(mosquitto *, void *attempt, int level, const char *text);

    std::shared_ptr<Attempt> newAttempt(QString *why);
    void attempt();
    void connectReturned(const std::shared_ptr<Attempt> &attempt, int rc, int error);
    void service();
    void scheduleService();
    void watchSocket();
    void unwatchSocket();
    // Gives the attempt up and waits the back-off; why is told with disconnected().
    void lost(const QString &why);
    QString failure(int rc, int error) const;

    MqttSession m_session;
    Opener m_opener;
    QString m_clientId;
    QSet<QByteArray> m_filters;
    std::shared_ptr<Attempt> m_attempt; // none while waiting the back-off
    std::shared_ptr<Attempt> m_spent;   // given up inside one of its callbacks: freed later
    QSocketNotifier *m_read = nullptr;
    QSocketNotifier *m_write = nullptr;
    int m_socket = -1;
    QTimer m_tick;     // keep-alive and the flush of what is queued
    QTimer m_retry;    // the back-off
    QTimer m_deadline; // the attempt's CONNACK
    bool m_connected = false;
    bool m_serviceScheduled = false;
    int m_failures = 0;
    QString m_lastWhy; // the broker's refusal, told with the loss that follows it
    QString m_told;
};

} // namespace vesk::fleet
