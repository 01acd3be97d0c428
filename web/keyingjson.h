// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "httpserver.h"

#include "unit/keyingjson.h"
#include "unit/keyingwatch.h"

#include <QJsonObject>

namespace vesk::web {

// The WebSocket event of a change: {"event": "keying", "port": N, ...the keys of keyingJson}.
QJsonObject keyingEvent(int number, const KeyingStatus &status);

// A unit summary with the "keying" object of watch added.
QJsonObject withKeying(QJsonObject summary, const KeyingWatch *watch);

// One entry of the log: {"start": "...Z", "ms": 4200, "text": "...", "serial": "..."}.
QJsonObject keyedEntryJson(const KeyedEntry &entry);

// GET /api/units/N/log?since=TIME&limit=COUNT: the entries that started after since (an ISO 8601
// time with its offset or "Z"; from the oldest kept without it), oldest first, at most limit
// (1 to KeyingLog::MaxRead, all of that by default):
//   {"port": N, "entries": [...], "more": true when later entries wait for another request}
// A query that is not of that form is refused with 400.
HttpResponse keyingLogResponse(int number, const KeyingWatch &watch, const QByteArray &query);

} // namespace vesk::web
