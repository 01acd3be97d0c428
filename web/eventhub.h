// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "unit/unitconnection.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>

class QWebSocket;

namespace vesk::web {

// The live events of every unit to every WebSocket client, as one JSON object a text message:
//   {"event": "state", "port": 3, "state": "waiting", "since": "2024-...Z"}
//   {"event": "unit", "port": 3, ...the keys of GET /api/units/3}
//   {"event": "echo", "port": 3, "character": "V"}
//   {"event": "firmware", "port": 3, "running": true}   a firmware run (write or recovery) begins
//   {"event": "firmware", "port": 3, "step": "read-back"|"write", "percent": 40,
//    "run_percent": 30, "stage": "Reading the present firmware back into the backup..."}
//   {"event": "firmware", "port": 3, "running": false, "result": "succeeded"|"failed"}
// Messages from clients are not taken; a client that sends one is closed. A client that came
// with a session is closed when that session ends (logout, expiry, a new password); while it is
// open its session does not expire (a wall display that only listens stays logged in). One that
// came with an API token is closed when the token is revoked. A client
// that does not take its events (more than MaxUnsentEventBytes of them wait to be sent) is
// dropped: its events never pile up in the server.
class EventHub : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Watches unit, named number; summary gives its keys for "unit" events.
    void watch(int number, UnitConnection *unit, std::function<QJsonObject()> summary);
    // Takes a client whose upgrade was allowed; session is the token of its session cookie, or
    // apiToken the id of the API token it came with (the other empty).
    void add(QWebSocket *client, const QByteArray &session, const QByteArray &apiToken = {});
    // Closes the clients of every API token whose id is not in live.
    void keepTokens(const QSet<QByteArray> &live, const QString &why);
    // Closes the clients of session, or of every session.
    void endSession(const QByteArray &session, const QString &why);
    void endSessions(const QString &why);
    void broadcast(const QJsonObject &event);
    int clientCount() const { return int(m_clients.size()); }
    // The sessions that have a client open.
    QList<QByteArray> openSessions() const;

private:
    void close(QWebSocket *client, const QString &why);
    void forget(QWebSocket *client);
    void send(QWebSocket *client, const QString &text);

    QList<QWebSocket *> m_clients;
    QHash<QWebSocket *, QByteArray> m_sessionOf;
    QHash<QWebSocket *, QByteArray> m_tokenOf;
    QHash<QWebSocket *, qint64> m_unsent; // bytes given to the socket and not yet written
};

// Bounds of the WebSocket: clients at once, and the events waiting for a slow one.
inline constexpr int MaxEventClients = 64;
inline constexpr qint64 MaxUnsentEventBytes = 256 * 1024;

} // namespace vesk::web
