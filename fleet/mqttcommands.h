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
// queued: an unknown action, a unit not on this site, a payload over the API's JSON bound, and
// a retained message (the broker would hand it over again at every reconnect).
class MqttCommands : public QObject {
    Q_OBJECT
public:
    MqttCommands(MqttClient &client, Publisher &publisher, FleetHost &host,
                 QObject *parent = nullptr);

private:
    void received(const QByteArray &topic, const QByteArray &payload, bool retained);
    void answer(const QString &unit, const QJsonObject &result);

    MqttClient &m_client;
    Publisher &m_publisher;
    FleetHost &m_host;
};

} // namespace vesk::fleet
