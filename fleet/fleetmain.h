// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fleethost.h"
#include "mqttoptions.h"

#include <QObject>

#include <functional>
#include <optional>

namespace vesk::fleet {

class MqttClient;
struct MqttSession;
class Publisher;

// The session the options give (the password read from the data folder); nothing, with why
// set, when it cannot be used.
std::optional<MqttSession> mqttSession(const MqttOptions &options, const QString &dataFolder,
                                       QString *why);

// vesk-web --forget-unit SERIAL (forgetunit.cpp): connects to the site's broker as the site
// does (another client id, no last will, no status), clears the unit's retained topics and
// discovery, waits until the broker has taken them and forgets the unit in the site's data
// folder. 0 when done; 1, with the reason on standard error, when the unit was never served
// there or the broker could not be reached in time.
int runForgetUnit(const MqttOptions &options, const QString &dataFolder);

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
    // The site's publisher; nullptr on the fleet's side.
    Publisher *publisher() const { return m_publisher; }

    // The start-up scan of the site's units is done.
    void unitsStarted();

private:
    MqttSide() = default;
    MqttClient *m_client = nullptr;
    Publisher *m_publisher = nullptr; // a site's; none for the fleet
};

} // namespace vesk::fleet
