// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "spotside.h"
#include "webapi.h"

namespace vesk::web {

// The spots on vesk-web's API: each unit's summary gets the keys of onAirJson() and its info
// (GET /api/units/N) them as "on_air"; GET
// /api/units/N/heard?since=TIME&limit=COUNT lists its heard log as the keying log is listed;
// the WebSocket carries {"event": "on_air", "port": N, ...} as a unit's on-air status changes
// and {"event": "heard", "port": N, ...the entry} for each spot of its call.
void attachSpots(WebApi &api, spots::SpotSide &side);

} // namespace vesk::web
