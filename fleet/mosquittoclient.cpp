// SPDX-License-Identifier: GPL-3.0-or-later
#include "mosquittoclient.h"

#include <mosquitto.h>

#include <cstring>
#include <utility>

namespace vesk::fleet {

namespace {

bool libraryReady()
{
    static const bool ready = mosquitto_lib_init() == MOSQ_ERR_SUCCESS;
    return ready;
}

QByteArray text(const QString &value)
{
    return value.toUtf8();
}

} // namespace

MosquittoClient::MosquittoClient(QObject *parent) : MqttClient(parent)
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &MosquittoClient::service);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MosquittoClient::attempt);
}

MosquittoClient::~MosquittoClient()
{
    delete m_read;
    delete m_write;
    // The socket closes without a DISCONNECT: the broker sends the site's last will.
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

bool MosquittoClient::start(const MqttSession &session, QString *why)
{
    if (m_mosq)
        return true;
    m_session = session;
    m_mosq =
        libraryReady() ? mosquitto_new(text(session.clientId).constData(), true, this) : nullptr;
    if (!m_mosq) {
        *why = QStringLiteral("the MQTT library cannot start a client");
        return false;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!session.user.isEmpty())
        mosquitto_username_pw_set(m_mosq, text(session.user).constData(),
                                  session.password.constData());
    if (!session.willTopic.isEmpty())
        mosquitto_will_set(m_mosq, session.willTopic.constData(), int(session.willPayload.size()),
                           session.willPayload.constData(), 1, true);
    if (session.tls) {
        const QByteArray ca = text(session.caFile);
        // The broker's name is checked against its certificate (never switched off).
        const int rc =
            mosquitto_tls_set(m_mosq, ca.isEmpty() ? nullptr : ca.constData(),
                              ca.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            // Dropped at once: a client without its TLS would connect in plain text.
            mosquitto_destroy(std::exchange(m_mosq, nullptr));
            *why = QStringLiteral("TLS cannot be set up with %1: %2")
                       .arg(ca.isEmpty() ? QStringLiteral("the system's CAs") : session.caFile,
                            QString::fromUtf8(mosquitto_strerror(rc)));
            return false;
        }
    }
    mosquitto_connect_callback_set(m_mosq, &MosquittoClient::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MosquittoClient::onDisconnect);
    mosquitto_message_callback_set(m_mosq, &MosquittoClient::onMessage);
    mosquitto_log_callback_set(m_mosq, &MosquittoClient::onLog);
    m_tick.start();
    attempt();
    return true;
}

void MosquittoClient::attempt()
{
    m_libraryError.clear();
    // Resolving the host name blocks; the connection itself does not.
    const int rc = mosquitto_connect_async(m_mosq, text(m_session.host).constData(), m_session.port,
                                           m_session.keepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(failure(rc));
        return;
    }
    watchSocket();
    scheduleService();
}

void MosquittoClient::watchSocket()
{
    const int socket = m_mosq ? mosquitto_socket(m_mosq) : -1;
    if (socket != m_socket) {
        // Off at once (the socket is closed already), deleted later: this may run inside one
        // of their own signals.
        for (QSocketNotifier *notifier : {m_read, m_write}) {
            if (notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
        }
        m_read = m_write = nullptr;
        m_socket = socket;
        if (socket >= 0) {
            m_read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
            m_write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
            connect(m_read, &QSocketNotifier::activated, this, &MosquittoClient::service);
            connect(m_write, &QSocketNotifier::activated, this, &MosquittoClient::service);
        }
    }
    if (m_write)
        m_write->setEnabled(mosquitto_want_write(m_mosq));
}

void MosquittoClient::scheduleService()
{
    if (m_serviceScheduled)
        return;
    m_serviceScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_serviceScheduled = false;
        service();
    });
}

void MosquittoClient::service()
{
    if (!m_mosq || m_socket < 0)
        return;
    const int rc = mosquitto_loop(m_mosq, 0, 1);
    if (rc != MOSQ_ERR_SUCCESS && mosquitto_socket(m_mosq) < 0)
        lost(failure(rc));
    watchSocket();
}

void MosquittoClient::lost(const QString &why)
{
    const bool wasConnected = m_connected;
    m_connected = false;
    if (m_retry.isActive())
        return;
    ++m_failures;
    m_retry.start(backOffMs(m_failures));
    const QString reason = m_lastWhy.isEmpty() ? why : m_lastWhy;
    m_lastWhy.clear();
    // Told once for a loss, and again only when the reason of the failures changes.
    if (wasConnected || m_failures == 1 || reason != m_told) {
        m_told = reason;
        emit disconnected(reason);
    }
}

QString MosquittoClient::failure(int rc) const
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(strerror(errno));
    if (rc != MOSQ_ERR_TLS || m_libraryError.isEmpty())
        return QString::fromUtf8(mosquitto_strerror(rc));
    // OpenSSL's line ends in its reason: "OpenSSL Error[0]: error:0A000086:SSL
    // routines::certificate verify failed".
    const QString reason = m_libraryError.section(u':', -1).trimmed();
    if (!reason.contains(u"certificate verify failed"))
        return QStringLiteral("TLS refused: %1").arg(reason);
    return QStringLiteral("TLS refused: %1 (the broker's certificate is not signed by %2, or "
                          "does not name %3)")
        .arg(reason,
             m_session.caFile.isEmpty() ? QStringLiteral("a CA of the system's")
                                        : QStringLiteral("the CA of ") + m_session.caFile,
             m_session.host);
}

void MosquittoClient::onConnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MosquittoClient *>(self);
    if (rc != 0) {
        client->m_lastWhy = QString::fromUtf8(mosquitto_connack_string(rc));
        return; // the library closes the connection: onDisconnect follows
    }
    client->m_connected = true;
    client->m_failures = 0;
    client->m_libraryError.clear();
    for (const QByteArray &filter : std::as_const(client->m_filters))
        mosquitto_subscribe(client->m_mosq, nullptr, filter.constData(), 1);
    emit client->connected();
}

void MosquittoClient::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MosquittoClient *>(self);
    client->lost(rc == 0 ? QStringLiteral("disconnected") : client->failure(rc));
}

void MosquittoClient::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *client = static_cast<MosquittoClient *>(self);
    emit client->received(
        QByteArray(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
        message->retain);
}

void MosquittoClient::onLog(mosquitto *, void *self, int level, const char *text)
{
    if (level == MOSQ_LOG_ERR)
        static_cast<MosquittoClient *>(self)->m_libraryError = QString::fromUtf8(text).left(512);
}

bool MosquittoClient::publish(const QByteArray &topic, const QByteArray &payload, bool retain)
{
    if (!m_connected)
        return false;
    const int rc = mosquitto_publish(m_mosq, nullptr, topic.constData(), int(payload.size()),
                                     payload.constData(), 1, retain);
    scheduleService();
    return rc == MOSQ_ERR_SUCCESS;
}

void MosquittoClient::subscribe(const QByteArray &filter)
{
    m_filters.insert(filter);
    if (m_connected)
        mosquitto_subscribe(m_mosq, nullptr, filter.constData(), 1);
    scheduleService();
}

} // namespace vesk::fleet
