// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fleethost.h"
#include "mqttclient.h"
#include "publisher.h"

#include <optional>

namespace vesk::fleet {

// The API request an action's topic levels (after "set/") stand for:
//   memory/M  PUT  memories/M  {"text", "repeat"?}
//   play/M    POST play/M
//   send      POST send        {"text", "speed"?, "tone"?}
//   config    PUT  config      {"output_mode"?, "reverse"?, "tone"?}
// Nothing else, firmware least of all; why says so.
struct CommandRoute {
    QByteArray method;
    QByteArray path; // below /api/units/N/
};
std::optional<CommandRoute> commandRoute(const QList<QByteArray> &action, QString *why);

// With --mqtt-commands: takes vesk/SITE/UNIT/set/ACTION as the HTTP API takes its request (the
// same JSON, checks, messages and queue: FleetHost::perform) and answers on vesk/SITE/UNIT/result
//   {"action": "memory/2", "status": 200, "result": {...}, "id": ...}
//   {"action": "memory/2", "status": 400, "error": "..."}
// with the "id" of the request's JSON when it had a short one. Refused before anything is
// queued: an unknown action, a unit not on this site, a payload over the API's JSON bound, a
// retained message (the broker would hand it over again at every reconnect; the client is told
// the flag of live messages too), and a command for a unit that has MaxWaiting commands from
// the broker waiting or running already (429): a flood of them would hold the unit, and the
// owner's own requests behind them, for as long as it takes to carry them all out.
class MqttCommands : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxWaiting = 8;

    MqttCommands(MqttClient &client, Publisher &publisher, FleetHost &host,
                 QObject *parent = nullptr);

private:
    void received(const QByteArray &topic, const QByteArray &payload, bool retained);
    void perform(const QString &unit, int number, const CommandRoute &route,
                 const QByteArray &payload, const QJsonObject &result);
    void answer(const QString &unit, const QJsonObject &result);

    MqttClient &m_client;
    Publisher &m_publisher;
    FleetHost &m_host;
    QHash<int, int> m_waiting; // commands from the broker queued or running, by unit number
};

} // namespace vesk::fleet
