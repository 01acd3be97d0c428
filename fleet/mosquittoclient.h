// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mqttclient.h"

#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

struct mosquitto;
struct mosquitto_message;

namespace vesk::fleet {

// MqttClient on libmosquitto (the broker's own client library), driven from Qt's event loop:
// no thread of the library's. Its socket is watched with QSocketNotifiers (read, and write
// while the library has bytes queued), and mosquitto_loop() is run with no wait whenever the
// socket is ready, after each publish and once a second for the keep-alive. The library calls
// back inside that call, on the event loop's thread.
class MosquittoClient : public MqttClient {
    Q_OBJECT
public:
    explicit MosquittoClient(QObject *parent = nullptr);
    ~MosquittoClient() override;

    bool start(const MqttSession &session, QString *why) override;
    bool isConnected() const override { return m_connected; }
    bool publish(const QByteArray &topic, const QByteArray &payload, bool retain) override;
    void subscribe(const QByteArray &filter) override;

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onLog(mosquitto *, void *self, int level, const char *text);

    void attempt();
    void service();
    void scheduleService();
    void watchSocket();
    void lost(const QString &why);
    QString failure(int rc) const;

    mosquitto *m_mosq = nullptr;
    MqttSession m_session;
    QSet<QByteArray> m_filters;
    QSocketNotifier *m_read = nullptr;
    QSocketNotifier *m_write = nullptr;
    int m_socket = -1;
    QTimer m_tick;  // keep-alive and the flush of what is queued
    QTimer m_retry; // the back-off
    bool m_connected = false;
    bool m_serviceScheduled = false;
    bool m_everConnected = false;
    int m_failures = 0;
    QString m_lastWhy;      // the broker's refusal, told with the loss that follows it
    QString m_libraryError; // the library's last error line (OpenSSL's reason, for one)
    QString m_told;
};

} // namespace vesk::fleet
