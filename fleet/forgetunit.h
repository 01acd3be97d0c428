// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mqttclient.h"
#include "mqttoptions.h"
#include "topics.h"

namespace vesk::fleet {

// Clears the retained topics of a unit (state, memories, config, day) and its Home Assistant
// discovery with empty retained messages: the fleet and Home Assistant forget it.
void clearUnitTopics(MqttClient &client, const QString &site, const QString &level,
                     const UnitReport &unit);

} // namespace vesk::fleet
