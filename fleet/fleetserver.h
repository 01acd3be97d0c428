// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fleethost.h"
#include "fleetstore.h"
#include "mqttclient.h"

#include <QSet>

namespace vesk::fleet {

// vesk-web --fleet: every site and unit on the broker (vesk/#) as one page, behind vesk-web's
// own login, headers and bounds (host's routes, which it goes in front of):
//   GET /, /index.html, /fleet.js, /fleet.css    the page's own files, compiled in
//   GET /api/fleet                               {"broker": true, "sites": [...alarms first]}
//   WebSocket /api/events                        {"event": "site", "name", "site": {...}}
//                                                {"event": "broker", "connected": false}
// A site's changes are sent once the messages that arrived together are taken. GET /api/fleet
// renews a session's cookie, so a page that polls it stays logged in.
class FleetServer : public QObject {
    Q_OBJECT
public:
    FleetServer(MqttClient &client, FleetHost &host, std::function<void(const QString &)> say,
                QObject *parent = nullptr);

    // Serves the fleet's page and routes in front of the host's own.
    void serve();
    const FleetStore &store() const { return m_store; }

private:
    void received(const QByteArray &topic, const QByteArray &payload);
    void flush();
    void brokerChanged(bool connected);

    MqttClient &m_client;
    FleetHost &m_host;
    std::function<void(const QString &)> m_say;
    FleetStore m_store;
    QSet<QString> m_dirty;
    bool m_flushScheduled = false;
};

// The page's files: path looked up in a fixed list, never joined to a folder.
HostAnswer fleetPageFile(const QByteArray &method, const QByteArray &path);

} // namespace vesk::fleet
