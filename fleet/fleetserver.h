// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fleethost.h"
#include "fleetstore.h"
#include "mqttclient.h"

#include <QSet>
#include <QTimer>

namespace vesk::fleet {

// vesk-web --fleet: every site and unit on the broker (vesk/#) as one page, behind vesk-web's
// own login, headers and bounds (host's routes, which it goes in front of):
//   GET /, /index.html, /fleet.js, /dayview.js,  the page's own files, compiled in
//       /fleet.css
//   GET /api/fleet                               {"broker": true, "sites": [...alarms first]},
//                                                each unit with its "day"
//   WebSocket /api/events                        {"event": "site", "name", "site": {...}}
//                                                {"event": "day", "site", "unit", "day": {...}}
//                                                {"event": "broker", "connected": false}
// A site's changes are sent once the messages that arrived together are taken, and so is each
// unit's day (UNIT/day), on its own, never with the site's: many days of a unit in a burst go
// to the page once. GET /api/fleet
// renews a session's cookie, so a page that polls it stays logged in.
//
// What the fleet knows is kept in its data folder ("fleet.json", written SaveMs after a change
// and at the end) and restored, offline, at its start: a dead site does not vanish when the
// fleet or the broker restarts. After each connect to the broker, a site that was online and
// does not say so again within ConfirmMs (a site's longest back-off and some) is offline.
class FleetServer : public QObject {
    Q_OBJECT
public:
    static constexpr int SaveMs = 5000;
    static constexpr int ConfirmMs = MqttClient::MaxBackOffMs + 10000;
    static constexpr qint64 MaxSavedBytes = 8 * 1024 * 1024;

    // Nothing is kept without a data folder.
    FleetServer(MqttClient &client, FleetHost &host, const QString &dataFolder,
                std::function<void(const QString &)> say, QObject *parent = nullptr);
    ~FleetServer() override;

    // Serves the fleet's page and routes in front of the host's own.
    void serve();
    const FleetStore &store() const { return m_store; }

private:
    void received(const QByteArray &topic, const QByteArray &payload);
    void flush();
    void broadcastDay(const QString &site, const QString &unit);
    void brokerChanged(bool connected);
    void confirmSites();
    void load();
    void save();

    MqttClient &m_client;
    FleetHost &m_host;
    std::function<void(const QString &)> m_say;
    FleetStore m_store;
    QSet<QString> m_dirty;
    QSet<std::pair<QString, QString>> m_dirtyDays; // site and unit
    QSet<QString> m_shown;                         // sites the page was given
    bool m_flushScheduled = false;
    QString m_savePath;
    QTimer m_save;
    QTimer m_confirm;
};

// The page's files: path looked up in a fixed list, never joined to a folder.
HostAnswer fleetPageFile(const QByteArray &method, const QByteArray &path);

} // namespace vesk::fleet
