// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fleetstore.h"
#include "mqttclient.h"

#include "webapi.h"

#include <QSet>

namespace vesk::fleet {

// vesk-web --fleet: every site and unit on the broker (vesk/#) as one page, behind vesk-web's
// own login, headers and bounds (the WebApi's handlers, which it wraps):
//   GET /, /index.html, /fleet.js, /fleet.css    the page's own files, compiled in
//   GET /api/fleet                               {"broker": true, "sites": [...alarms first]}
//   WebSocket /api/events                        {"event": "site", "name", "site": {...}}
//                                                {"event": "broker", "connected": false}
// A site's changes are sent once the messages that arrived together are taken.
class FleetServer : public QObject {
    Q_OBJECT
public:
    FleetServer(MqttClient &client, web::WebApi &api, std::function<void(const QString &)> say,
                QObject *parent = nullptr);

    // Serves the fleet's page and routes in front of handlers' own.
    void wrap(web::HttpHandlers &handlers);
    const FleetStore &store() const { return m_store; }

private:
    void received(const QByteArray &topic, const QByteArray &payload);
    void flush();
    void brokerChanged(bool connected);

    MqttClient &m_client;
    web::WebApi &m_api;
    std::function<void(const QString &)> m_say;
    FleetStore m_store;
    QSet<QString> m_dirty;
    bool m_flushScheduled = false;
};

// The page's files: path looked up in a fixed list, never joined to a folder.
web::HttpResponse fleetPageFile(const QByteArray &method, const QByteArray &path);

} // namespace vesk::fleet
