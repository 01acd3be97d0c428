// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "requestbodies.h"

#include "state/folders.h"
#include "unit/unitconnection.h"

#include <QJsonObject>

namespace vesk::web {

// GET /api/units: {"port", "name", "state", "model", "serial", "firmware"}, name as the server's
// messages call the unit ("COM3", or the device given with --device); state is "connected" or
// "waiting" (also while a firmware run has the port, with "firmware_running": true), with
// "since" the time the state began. WebApi::summaryOf() adds the keying and, for a port that
// answers only its bootloader, "bootloader_only": true.
QJsonObject unitSummary(int number, const UnitConnection &unit);

// GET /api/units/N: the keys of "vesk-cli --json info" but "keying" (WebApi adds it), with
// "port" the unit's number as GET /api/units gives it and "device" its device.
QJsonObject unitInfo(int number, UnitConnection &unit, const Folders &folders);

} // namespace vesk::web
