// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "unit/unitconnection.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

class QWebSocket;

namespace vesk::web {

// The live events of every unit to every WebSocket client, as one JSON object a text message:
//   {"event": "state", "port": 3, "state": "waiting", "since": "2024-...Z"}
//   {"event": "unit", "port": 3, ...the keys of GET /api/units/3}
//   {"event": "echo", "port": 3, "character": "V"}
//   {"event": "firmware", "port": 3, "step": "read-back"|"write", "percent": 40}
//   {"event": "firmware", "port": 3, "stage": "Uploading..40%"}
// Messages from clients are not taken; a client that sends one is closed.
class EventHub : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Watches unit, named number; summary gives its keys for "unit" events.
    void watch(int number, UnitConnection *unit, std::function<QJsonObject()> summary);
    // Takes a client whose upgrade was allowed.
    void add(QWebSocket *client);
    void broadcast(const QJsonObject &event);
    int clientCount() const { return int(m_clients.size()); }

private:
    QList<QWebSocket *> m_clients;
};

// Bounds of the WebSocket: clients at once, and the largest message buffered for a slow one.
inline constexpr int MaxEventClients = 64;

} // namespace vesk::web
