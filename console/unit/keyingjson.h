// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "unit/keyingrules.h"

#include <QJsonObject>
#include <QJsonValue>

namespace vesk {

// A time as "2026-12-17T10:41:07.380Z"; null for a null time.
QJsonValue keyingTimeJson(const QDateTime &time);

// A unit's keying as JSON:
//   {"state": "keying"|"silent"|"idle"|"away", "since": "...Z", "last_keyed": "...Z" or null,
//    "last_message": "VVV DE QZ", "silence_after": 352.5 (seconds) or null while unknown}
QJsonObject keyingJson(const KeyingStatus &status);

} // namespace vesk
