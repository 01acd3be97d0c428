// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fleethost.h"
#include "mqttoptions.h"

#include <QObject>

#include <functional>

namespace vesk::fleet {

class MqttClient;

// vesk-web's broker side, as its options ask: a site's publisher (and its commands), or the
// fleet's page. Nothing without --mqtt.
class MqttSide : public QObject {
    Q_OBJECT
public:
    // Starts it in host (the fleet's page goes in front of host's routes). Nothing, with why
    // set, when the options cannot be used (the broker's password is missing or readable by
    // others).
    static std::unique_ptr<MqttSide> start(const MqttOptions &options, const QString &dataFolder,
                                           FleetHost &host,
                                           std::function<void(const QString &)> say, QString *why);
    ~MqttSide() override;

private:
    MqttSide() = default;
    MqttClient *m_client = nullptr;
};

} // namespace vesk::fleet
