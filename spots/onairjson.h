// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/logquery.h"

#include "onair.h"

#include <QJsonObject>
#include <QJsonValue>

namespace vesk::spots {

// A time as "2026-12-17T10:41:07.380Z"; null for a null time.
QJsonValue heardTimeJson(const QDateTime &time);

// {"time": "...Z", "spotter": "KM3T-2", "khz": 28263.9, "snr": 15, "wpm": 18, "call": "..."}
QJsonObject heardEntryJson(const HeardEntry &entry);

// A unit's on-air status as the keys of its JSON:
//   "on_air": "heard"|"unheard"|"unknown", "on_air_since": "...Z", "last_heard": an entry or
//   null, "best_snr_hour": 15 or null, "beacon_call": "QZ1XYZ/B" or null, "call_source":
//   "option"|"memories"|"none", "unheard_after": 3600 (seconds), "spot_feed": true|false
QJsonObject onAirJson(const OnAirStatus &status);
// The status back from such keys (the state file vesk-cli reads); nothing when it is not one.
std::optional<OnAirStatus> onAirFromJson(const QJsonObject &object);

// "heard 3 min ago by KM3T-2 at 15 dB", "not heard for 1 h 5 min (last by KM3T-2 at 15 dB)",
// "not heard yet", "unknown: no spot feed", ...: the state in words at nowMs.
QString onAirText(const OnAirStatus &status, qint64 nowMs);

// The file in folder that holds the on-air status of the unit with this serial number, for
// vesk-cli info: "<folder>/serial-<serial>.json", the serial made safe as a file name.
QString heardStatePath(const QString &folder, const QString &serial);
// The heard folder of a data folder: the heard logs and the state files live there.
QString heardFolder(const QString &dataFolder);

// A heard query, ?since=TIME&limit=COUNT: since an ISO 8601 time with its offset or "Z"
// (everything kept without it), at most limit (1 to MaxHeardRead). error is set when the
// query is not of that form.
inline constexpr int MaxHeardRead = 1000;
using HeardQuery = LogQuery;
HeardQuery parseHeardQuery(const QByteArray &query);

} // namespace vesk::spots
