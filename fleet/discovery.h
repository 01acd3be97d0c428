// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "topics.h"

namespace vesk::fleet {

// Home Assistant's MQTT discovery for one unit: four entities under one device (its model,
// serial number and firmware), each available while the site's status is "online":
//   binary_sensor connectivity   on while the unit is connected
//   binary_sensor problem        on while the beacon is silent or away
//   sensor timestamp             when it last keyed
//   sensor (diagnostic)          its firmware version
// Each is a retained message on homeassistant/COMPONENT/vesk_SITE/UNIT_ENTITY/config (dots
// made "_") whose states are read from the unit's state topic.
struct DiscoveryMessage {
    QByteArray topic;
    QByteArray payload;
};
inline constexpr const char *DiscoveryPrefix = "homeassistant";
QList<DiscoveryMessage> discoveryMessages(const QString &site, const QString &unit,
                                          const UnitReport &report);

} // namespace vesk::fleet
