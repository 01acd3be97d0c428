// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "requestbodies.h"

#include "state/folders.h"
#include "unit/unitconnection.h"

#include <QJsonObject>

namespace vesk::web {

// GET /api/units: {"port", "state", "model", "serial", "firmware"}; state is "connected" or
// "waiting" (also while a firmware run has the port, with "firmware_running": true), with
// "since" the time the state began. WebApi::summaryOf() adds the keying and, for a port that
// answers only its bootloader, "bootloader_only": true.
QJsonObject unitSummary(int number, const UnitConnection &unit);

// GET /api/units/N: the keys of "vesk-cli --json info".
QJsonObject unitInfo(UnitConnection &unit, const Folders &folders);

} // namespace vesk::web
