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
// and, where the site reads a spot feed (its state tells "on_air"), three more:
//   binary_sensor problem        on while the beacon keys and nobody hears it (unheard)
//   sensor timestamp             when a skimmer last spotted it
//   sensor signal strength (dB)  the best signal report of the last hour
// Each is a retained message on homeassistant/COMPONENT/NODE/ID_ENTITY/config, NODE being
// discoveryNode(site) and ID discoveryId(unit), whose states are read from the unit's state
// topic.
struct DiscoveryMessage {
    QByteArray topic;
    QByteArray payload;
};
inline constexpr const char *DiscoveryPrefix = "homeassistant";
// A topic level as Home Assistant takes it in a node's or an object's name ([a-zA-Z0-9_-]):
// "." written "_2e" and "_" written "_5f", so that "ridge.north" and "ridge_north" stay apart.
// A name of letters, digits and "-" is itself.
QString discoveryId(const QString &level);
// "vesk_" and the site's id: the site's own node, which the broker's access list lets it write.
QString discoveryNode(const QString &site);
QList<DiscoveryMessage> discoveryMessages(const QString &site, const QString &unit,
                                          const UnitReport &report);

} // namespace vesk::fleet
