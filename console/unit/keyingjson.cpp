// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/keyingjson.h"

namespace vesk {

QJsonValue keyingTimeJson(const QDateTime &time)
{
    // Converting to UTC first is what gives the text its trailing Z.
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

QJsonObject keyingJson(const KeyingStatus &status)
{
    // A silenceAfterMs of 352500 is written as 352.5; zero or less becomes null, and the key stays
    // present.
    return {{"state", keyingStateName(status.state)},
            {"since", keyingTimeJson(status.since)},
            {"last_keyed", keyingTimeJson(status.lastKeyed)},
            {"last_message", status.lastMessage},
            {"silence_after", status.silenceAfterMs > 0 ? QJsonValue(status.silenceAfterMs / 1000.0)
                                                        : QJsonValue()}};
}

} // namespace vesk
