// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/optiongroup.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::fleet {

// Where the broker is: mqtt://host[:1883] or mqtts://host[:8883].
struct BrokerAddress {
    QString host;
    quint16 port = 1883;
    bool tls = false;
};
// The address of url, or nothing with why set.
std::optional<BrokerAddress> parseBrokerUrl(const QString &url, QString *why);

// The options of vesk-web that concern the broker.
struct MqttOptions {
    QString url;              // --mqtt URL; empty: no broker
    BrokerAddress broker;     // parsed from url
    QString caFile;           // --mqtt-ca FILE: the CA that signed the broker's certificate
    QString user;             // --mqtt-user NAME; empty: anonymous
    QString site;             // --site NAME; default the host name, made a topic level
    int keepAliveS = 60;      // --mqtt-keepalive S
    bool commands = false;    // --mqtt-commands
    bool fleet = false;       // --fleet
    bool setPassword = false; // --set-mqtt-password
    QString forgetUnit;       // --forget-unit SERIAL, as its topic level

    bool enabled() const { return !url.isEmpty(); }
};

// Whether option is one of the broker's options, and whether it takes a value.
bool isMqttOption(const QString &option);
bool mqttOptionTakesValue(const QString &option);
// Applies one option; empty when it was taken, else what is wrong.
QString applyMqttOption(MqttOptions &options, const QString &option, const QString &value);
// The checks of the options taken together (and the default site); empty when they hold.
QString finishMqttOptions(MqttOptions &options, bool unitsGiven);
// The help's lines for these options.
QString mqttHelp();

// The broker's options as vesk-web's command-line parser takes them, into options.
class MqttOptionGroup : public OptionGroup {
public:
    explicit MqttOptionGroup(MqttOptions &options) : m_options(options) {}

    bool takes(const QString &option) const override { return isMqttOption(option); }
    bool takesValue(const QString &option) const override { return mqttOptionTakesValue(option); }
    QString apply(const QString &option, const QString &value) override
    {
        return applyMqttOption(m_options, option, value);
    }
    QString finish(bool unitsNamed) override { return finishMqttOptions(m_options, unitsNamed); }
    QString help() const override { return mqttHelp(); }

private:
    MqttOptions &m_options;
};

// Why the --mqtt-ca file cannot be the broker's CA (it cannot be read, or holds no PEM
// certificate); empty when it can.
QString checkMqttCaFile(const QString &path);

// A site's or a unit's name as one level of a topic: 1 to 64 of A-Z a-z 0-9 . _ -
bool isTopicLevel(const QString &name);
// name with every other character replaced by "-", cut to 64 ("site" when nothing is left).
QString topicLevelOf(const QString &name);
// A serial number as a unit's topic level; empty when it is blank.
QString unitLevelOf(const QString &serial);

// The broker's password, kept in the clear (the broker needs it so) in the data folder's file
// "mqtt-password", readable by its owner only (0600). It never appears on a command line or
// in a log.
QString mqttPasswordPath(const QString &dataFolder);
bool storeMqttPassword(const QString &dataFolder, const QByteArray &password, QString *why);
std::optional<QByteArray> readMqttPassword(const QString &dataFolder, QString *why);
// --set-mqtt-password: one line from standard input (without echo on a terminal).
int runSetMqttPassword(const QString &dataFolder);

} // namespace vesk::fleet
