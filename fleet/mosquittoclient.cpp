// SPDX-License-Identifier: GPL-3.0-or-later
#include "mosquittoclient.h"

#include <QHash>

#include <QRandomGenerator>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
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

struct HandleDeleter {
    void operator()(mosquitto *handle) const { mosquitto_destroy(handle); }
};

// Eight letters and digits that nobody can guess.
QString randomPart()
{
    static constexpr char Letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString part;
    for (int i = 0; i < 8; ++i)
        part += QLatin1Char(Letters[QRandomGenerator::system()->bounded(int(sizeof Letters) - 1)]);
    return part;
}

// Why a socket whose connection is not accepted yet is of no more use: its error, or the
// broker's end of it closed. Empty while it may still become a connection. The library reports
// neither while a TLS handshake is pending: it would be asked again and again.
QString brokenSocket(int socket)
{
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0)
        return QString::fromLocal8Bit(strerror(error));
    char byte = 0;
    if (recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
        return QStringLiteral("the broker closed the connection");
    return {};
}

} // namespace

// One attempt's handle, shared with the thread that opens its connection.
struct MosquittoClient::Attempt {
    std::unique_ptr<mosquitto, HandleDeleter> handle;
    MosquittoClient *client = nullptr; // cleared, under lock, once the attempt is given up
    std::mutex lock;
    QString libraryError; // the library's last error line (OpenSSL's reason, for one); lock
    // The bytes of each message published and not yet acknowledged, by message id, and their
    // sum; used on the event loop's thread only.
    QHash<int, qint64> unacknowledged;
    qint64 unacknowledgedBytes = 0;
};

MosquittoClient::MosquittoClient(QObject *parent)
    : MqttClient(parent), m_opener([](mosquitto *handle, const char *host, int port, int keepAlive,
                                      const mosquitto_property *properties) {
          return mosquitto_connect_bind_v5(handle, host, port, keepAlive, nullptr, properties);
      })
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &MosquittoClient::service);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MosquittoClient::attempt);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(ConnectTimeoutMs);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        lost(QStringLiteral("no answer from the broker in %1 s").arg(ConnectTimeoutMs / 1000));
    });
}

MosquittoClient::~MosquittoClient()
{
    unwatchSocket();
    // The socket closes without a DISCONNECT: the broker sends the site's last will.
    if (m_attempt) {
        const std::lock_guard<std::mutex> hold(m_attempt->lock);
        m_attempt->client = nullptr;
    }
}

bool MosquittoClient::start(const MqttSession &session, QString *why)
{
    if (!m_clientId.isEmpty())
        return true;
    m_session = session;
    m_clientId = session.clientId + u'-' + randomPart();
    // The first handle is made here, so that a session that cannot be used is told at once.
    m_attempt = newAttempt(why);
    if (!m_attempt) {
        m_clientId.clear();
        return false;
    }
    m_tick.start();
    attempt();
    return true;
}

std::shared_ptr<MosquittoClient::Attempt> MosquittoClient::newAttempt(QString *why)
{
    auto attempt = std::make_shared<Attempt>();
    attempt->client = this;
    attempt->handle.reset(libraryReady()
                              ? mosquitto_new(text(m_clientId).constData(), true, attempt.get())
                              : nullptr);
    mosquitto *handle = attempt->handle.get();
    if (!handle) {
        *why = QStringLiteral("the MQTT library cannot start a client");
        return nullptr;
    }
    // Another thread opens the connection: nothing may be written from there.
    mosquitto_threaded_set(handle, true);
    mosquitto_int_option(handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (!m_session.user.isEmpty())
        mosquitto_username_pw_set(handle, text(m_session.user).constData(),
                                  m_session.password.constData());
    if (!m_session.willTopic.isEmpty())
        mosquitto_will_set(handle, m_session.willTopic.constData(),
                           int(m_session.willPayload.size()), m_session.willPayload.constData(), 1,
                           true);
    if (m_session.tls) {
        const QByteArray ca = text(m_session.caFile);
        // The broker's name is checked against its certificate (never switched off).
        const int rc =
            mosquitto_tls_set(handle, ca.isEmpty() ? nullptr : ca.constData(),
                              ca.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            // Dropped at once: a client without its TLS would connect in plain text.
            *why = QStringLiteral("TLS cannot be set up with %1: %2")
                       .arg(ca.isEmpty() ? QStringLiteral("the system's CAs") : m_session.caFile,
                            QString::fromUtf8(mosquitto_strerror(rc)));
            return nullptr;
        }
    }
    mosquitto_connect_callback_set(handle, &MosquittoClient::onConnect);
    mosquitto_disconnect_callback_set(handle, &MosquittoClient::onDisconnect);
    mosquitto_message_callback_set(handle, &MosquittoClient::onMessage);
    mosquitto_publish_callback_set(handle, &MosquittoClient::onPublish);
    mosquitto_log_callback_set(handle, &MosquittoClient::onLog);
    return attempt;
}

void MosquittoClient::attempt()
{
    m_spent.reset();
    if (!m_attempt) {
        QString why;
        m_attempt = newAttempt(&why);
        if (!m_attempt)
            return lost(why);
    }
    m_deadline.start();
    std::thread([attempt = m_attempt, open = m_opener, host = text(m_session.host),
                 port = int(m_session.port), keepAlive = m_session.keepAliveS] {
        mosquitto_property *properties = nullptr;
        mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                     uint32_t(MaxPacketBytes));
        const int rc = open(attempt->handle.get(), host.constData(), port, keepAlive, properties);
        const int error = errno;
        mosquitto_property_free_all(&properties);
        const std::lock_guard<std::mutex> hold(attempt->lock);
        if (MosquittoClient *client = attempt->client)
            QMetaObject::invokeMethod(
                client,
                [client, attempt, rc, error] { client->connectReturned(attempt, rc, error); },
                Qt::QueuedConnection);
    }).detach();
}

void MosquittoClient::connectReturned(const std::shared_ptr<Attempt> &attempt, int rc, int error)
{
    if (attempt != m_attempt)
        return; // given up while it connected
    if (rc != MOSQ_ERR_SUCCESS)
        return lost(failure(rc, error));
    watchSocket();
    scheduleService();
}

void MosquittoClient::watchSocket()
{
    const int socket = m_attempt ? mosquitto_socket(m_attempt->handle.get()) : -1;
    if (socket != m_socket) {
        unwatchSocket();
        m_socket = socket;
        if (socket >= 0) {
            m_read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
            m_write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
            connect(m_read, &QSocketNotifier::activated, this, &MosquittoClient::service);
            connect(m_write, &QSocketNotifier::activated, this, &MosquittoClient::service);
        }
    }
    if (m_write)
        m_write->setEnabled(mosquitto_want_write(m_attempt->handle.get()));
}

void MosquittoClient::unwatchSocket()
{
    // Off at once (the socket may be closed already), deleted later: this may run inside one
    // of their own signals.
    for (QSocketNotifier *notifier : {m_read, m_write}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_read = m_write = nullptr;
    m_socket = -1;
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
    if (!m_attempt || m_socket < 0)
        return;
    if (!m_connected) {
        const QString broken = brokenSocket(m_socket);
        if (!broken.isEmpty())
            return lost(broken);
    }
    const std::shared_ptr<Attempt> attempt = m_attempt;
    const int rc = mosquitto_loop(attempt->handle.get(), 0, 1);
    const int error = errno;
    if (attempt != m_attempt)
        return; // given up in a callback
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(attempt->handle.get()) < 0)
        return lost(failure(rc, error));
    watchSocket();
}

void MosquittoClient::lost(const QString &why)
{
    const bool wasConnected = m_connected;
    m_connected = false;
    m_deadline.stop();
    unwatchSocket();
    if (m_attempt) {
        {
            const std::lock_guard<std::mutex> hold(m_attempt->lock);
            m_attempt->client = nullptr;
        }
        // This may run inside the library's call: the handle is freed once it has returned.
        m_spent = std::move(m_attempt);
        QTimer::singleShot(0, this, [this] { m_spent.reset(); });
    }
    if (m_retry.isActive())
        return;
    ++m_failures;
    const int full = backOffMs(m_failures);
    m_retry.start(full / 2 + int(QRandomGenerator::global()->bounded(full / 2 + 1)));
    const QString reason = m_lastWhy.isEmpty() ? why : m_lastWhy;
    m_lastWhy.clear();
    // Told once for a loss, and again only when the reason of the failures changes.
    if (wasConnected || m_failures == 1 || reason != m_told) {
        m_told = reason;
        emit disconnected(reason);
    }
}

QString MosquittoClient::failure(int rc, int error) const
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(strerror(error));
    if (rc == MOSQ_ERR_EAI)
        return QStringLiteral("the name %1 cannot be looked up").arg(m_session.host);
    if (rc == MOSQ_ERR_SUCCESS)
        return QStringLiteral("the connection was closed");
    QString libraryError;
    if (m_attempt) {
        const std::lock_guard<std::mutex> hold(m_attempt->lock);
        libraryError = m_attempt->libraryError;
    }
    if (rc != MOSQ_ERR_TLS || libraryError.isEmpty())
        return QString::fromUtf8(mosquitto_strerror(rc));
    // OpenSSL's line ends in its reason: "OpenSSL Error[0]: error:0A000086:SSL
    // routines::certificate verify failed".
    const QString reason = libraryError.section(u':', -1).trimmed();
    if (!reason.contains(u"certificate verify failed"))
        return QStringLiteral("TLS refused: %1").arg(reason);
    return QStringLiteral("TLS refused: %1 (the broker's certificate is not signed by %2, or "
                          "does not name %3)")
        .arg(reason,
             m_session.caFile.isEmpty() ? QStringLiteral("a CA of the system's")
                                        : QStringLiteral("the CA of ") + m_session.caFile,
             m_session.host);
}

void MosquittoClient::onConnect(mosquitto *handle, void *data, int rc)
{
    MosquittoClient *client = static_cast<Attempt *>(data)->client;
    if (!client)
        return;
    if (rc != 0) {
        client->m_lastWhy = QString::fromUtf8(mosquitto_reason_string(rc));
        return; // the library closes the connection: onDisconnect follows
    }
    client->m_connected = true;
    client->m_deadline.stop();
    client->m_failures = 0;
    for (const QByteArray &filter : std::as_const(client->m_filters))
        mosquitto_subscribe_v5(handle, nullptr, filter.constData(), 1,
                               MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
    emit client->connected();
}

void MosquittoClient::onDisconnect(mosquitto *, void *data, int rc)
{
    if (MosquittoClient *client = static_cast<Attempt *>(data)->client)
        client->lost(rc == 0 ? QStringLiteral("disconnected") : client->failure(rc, errno));
}

void MosquittoClient::onMessage(mosquitto *, void *data, const mosquitto_message *message)
{
    MosquittoClient *client = static_cast<Attempt *>(data)->client;
    // A broker that ignores the bound it was given gets no further than the library.
    if (!client || message->payloadlen > MaxPacketBytes)
        return;
    emit client->received(
        QByteArray(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
        message->retain);
}

void MosquittoClient::onPublish(mosquitto *, void *data, int mid)
{
    // Called for a QoS 1 message once the broker acknowledged it.
    auto *attempt = static_cast<Attempt *>(data);
    attempt->unacknowledgedBytes -= attempt->unacknowledged.take(mid);
}

void MosquittoClient::onLog(mosquitto *, void *data, int level, const char *text)
{
    // Called on the connecting thread too.
    if (level != MOSQ_LOG_ERR)
        return;
    auto *attempt = static_cast<Attempt *>(data);
    const std::lock_guard<std::mutex> hold(attempt->lock);
    attempt->libraryError = QString::fromUtf8(text).left(512);
}

bool MosquittoClient::publish(const QByteArray &topic, const QByteArray &payload, bool retain)
{
    if (!m_connected)
        return false;
    Attempt &attempt = *m_attempt;
    const qint64 bytes = topic.size() + payload.size();
    // A message is taken while nothing waits, whatever its size (the library's packet bound
    // holds); after that, only within the bound.
    if (attempt.unacknowledgedBytes > 0 &&
        attempt.unacknowledgedBytes + bytes > MaxUnacknowledgedBytes) {
        lost(QStringLiteral("the broker left %1 KB of messages unacknowledged")
                 .arg(attempt.unacknowledgedBytes / 1024));
        return false;
    }
    int mid = 0;
    const int rc = mosquitto_publish(attempt.handle.get(), &mid, topic.constData(),
                                     int(payload.size()), payload.constData(), 1, retain);
    if (rc == MOSQ_ERR_SUCCESS) {
        attempt.unacknowledged.insert(mid, bytes);
        attempt.unacknowledgedBytes += bytes;
    }
    scheduleService();
    return rc == MOSQ_ERR_SUCCESS;
}

qint64 MosquittoClient::unacknowledgedBytes() const
{
    return m_attempt ? m_attempt->unacknowledgedBytes : 0;
}

void MosquittoClient::subscribe(const QByteArray &filter)
{
    m_filters.insert(filter);
    if (m_connected)
        mosquitto_subscribe_v5(m_attempt->handle.get(), nullptr, filter.constData(), 1,
                               MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
    scheduleService();
}

} // namespace vesk::fleet
