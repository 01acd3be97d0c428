// SPDX-License-Identifier: GPL-3.0-or-later
#include "eventhub.h"

#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>

namespace vesk::web {

// Turns the signals of watched units into JSON events and sends each to the clients in m_clients.
// add() registers a client and notes in m_sessionOf or m_tokenOf what let it in, so that an ended
// session or a revoked token leads back to its sockets. broadcast() hands the text to send(),
// which uses the byte counts in m_unsent to drop a client that lags behind. Whichever way a client
// leaves, forget() takes it out of all four containers, which must stay in step.
void EventHub::watch(int number, UnitConnection *unit, std::function<QJsonObject()> summary)
{
    connect(unit, &UnitConnection::stateChanged, this, [this, number, unit] {
        broadcast({{"event", "state"},
                   {"port", number},
                   {"state", stateName(unit->state())},
                   {"since", unit->stateSince().toString(Qt::ISODateWithMs)}});
    });
    // summary is called afresh for each parametersRead. The two inserts come after it, so they
    // replace keys of the same name in its object.
    const auto unitEvent = [this, number, summary] {
        QJsonObject event = summary();
        event.insert(QStringLiteral("event"), QStringLiteral("unit"));
        event.insert(QStringLiteral("port"), number);
        broadcast(event);
    };
    connect(unit, &UnitConnection::parametersRead, this, unitEvent);
    connect(unit, &UnitConnection::keyed, this, [this, number](QChar character) {
        broadcast({{"event", "echo"}, {"port", number}, {"character", QString(character)}});
    });
}

void EventHub::add(QWebSocket *client, const QByteArray &session, const QByteArray &apiToken)
{
    // With 63 clients the next is taken, with 64 it is closed. It is not registered yet, so it is
    // deleted here and not through the disconnected handler below.
    if (m_clients.size() >= MaxEventClients) {
        client->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("too many clients"));
        client->deleteLater();
        return;
    }
    client->setParent(this);
    client->setMaxAllowedIncomingMessageSize(1024);
    client->setMaxAllowedIncomingFrameSize(1024);
    m_clients.append(client);
    // A client with both is filed under its session alone. One with neither is in neither hash, so
    // no ended session or revoked token closes it.
    if (!session.isEmpty())
        m_sessionOf.insert(client, session);
    else if (!apiToken.isEmpty())
        m_tokenOf.insert(client, apiToken);
    const auto refuse = [client] {
        client->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("the events are sent, not received"));
    };
    connect(client, &QWebSocket::textMessageReceived, client, refuse);
    connect(client, &QWebSocket::binaryMessageReceived, client, refuse);
    m_unsent.insert(client, 0);
    connect(client, &QWebSocket::bytesWritten, this, [this, client](qint64 bytes) {
        // Looked up with find, as operator[] would bring back an entry that forget() has removed.
        // The floor of 0 keeps surplus written bytes from counting as credit for later events.
        if (const auto found = m_unsent.find(client); found != m_unsent.end())
            *found = std::max<qint64>(0, *found - bytes);
    });
    connect(client, &QWebSocket::disconnected, this, [this, client] {
        forget(client);
        client->deleteLater();
    });
}

QList<QByteArray> EventHub::openSessions() const
{
    QList<QByteArray> sessions;
    // Several clients may share one session; it is listed once.
    for (const QByteArray &session : m_sessionOf)
        if (!session.isEmpty() && !sessions.contains(session))
            sessions.append(session);
    return sessions;
}

void EventHub::endSession(const QByteArray &session, const QString &why)
{
    // keys() returns a list of its own, so close() may remove entries from m_sessionOf during the
    // loop.
    for (QWebSocket *client : m_sessionOf.keys(session))
        close(client, why);
}

void EventHub::keepTokens(const QSet<QByteArray> &live, const QString &why)
{
    // Collected first, because close() removes the client from m_tokenOf and would invalidate the
    // iterator.
    QList<QWebSocket *> revoked;
    for (auto it = m_tokenOf.cbegin(); it != m_tokenOf.cend(); ++it)
        if (!live.contains(it.value()))
            revoked.append(it.key());
    for (QWebSocket *client : std::as_const(revoked))
        close(client, why);
}

void EventHub::endSessions(const QString &why)
{
    for (QWebSocket *client : m_sessionOf.keys())
        close(client, why);
}

void EventHub::forget(QWebSocket *client)
{
    m_clients.removeOne(client);
    m_sessionOf.remove(client);
    m_tokenOf.remove(client);
    m_unsent.remove(client);
}

void EventHub::close(QWebSocket *client, const QString &why)
{
    // Sent nothing more from now on, whether or not the close handshake completes.
    forget(client);
    client->close(QWebSocketProtocol::CloseCodePolicyViolated, why);
    // Ends the socket if the peer has not finished the close handshake after 2 seconds. With
    // client as the context, the timer does nothing once the client is deleted.
    QTimer::singleShot(2000, client, &QWebSocket::abort);
}

void EventHub::broadcast(const QJsonObject &event)
{
    const QString text = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
    // Walks a copy, since send() may drop a client and so change m_clients.
    for (QWebSocket *client : QList<QWebSocket *>(m_clients))
        send(client, text);
}

void EventHub::send(QWebSocket *client, const QString &text)
{
    // Tested before the event is added: a client at exactly 262144 waiting bytes still gets this
    // one, and is dropped at the next if it has written nothing by then.
    if (m_unsent.value(client) > MaxUnsentEventBytes) {
        // A close frame would wait behind the events it did not take.
        forget(client);
        client->abort();
        return;
    }
    const qint64 sent = client->sendTextMessage(text);
    // The client may have gone during the send.
    if (const auto found = m_unsent.find(client); found != m_unsent.end())
        *found += sent;
}

} // namespace vesk::web
