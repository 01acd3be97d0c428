// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "beaconcall.h"
#include "spotline.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk::spots {

// Whether the skimmers hear a beacon.
enum class OnAirState {
    Heard,   // spotted within the bound
    Unheard, // keying, with the feed up, the whole bound long, and spotted by nobody: an alarm
    Unknown, // no feed, no call to look for, not keying, or not that long yet
};
// "heard", "unheard", "unknown".
QString onAirStateName(OnAirState state);

inline constexpr qint64 DefaultUnheardAfterMs = 3600 * 1000;

// The facts the state is derived from. Times are ms on one clock (ms since the epoch, UTC).
struct OnAirFacts {
    bool callKnown = false;              // there is a call to match spots on
    std::optional<qint64> feedUpSinceMs; // the feed delivers since then; nullopt: it does not
    std::optional<qint64> keyingSinceMs; // the unit keys since then; nullopt: it does not
    std::optional<qint64> lastHeardMs;   // the last spot of its call
    qint64 unheardAfterMs = DefaultUnheardAfterMs;
};

// Heard while the last spot is at most the bound old (whatever else is known now); unheard once
// the feed and the keying have both gone on for the bound without a spot; unknown otherwise.
OnAirState onAirState(const OnAirFacts &facts, qint64 nowMs);

// One spot of a unit's call, as the heard log keeps it.
struct HeardEntry {
    QDateTime time; // UTC: when the spot came in
    QString call;   // the call as spotted
    QString spotter;
    double kHz = 0;
    int snrDb = 0;
    int wpm = 0;
    friend bool operator==(const HeardEntry &, const HeardEntry &) = default;
};
HeardEntry heardEntryOf(const Spot &spot, const QDateTime &time);

// What the skimmers tell of one unit now.
struct OnAirStatus {
    OnAirState state = OnAirState::Unknown;
    QDateTime since; // UTC: when state began
    BeaconCall call;
    std::optional<HeardEntry> lastHeard; // the last spot of its call
    std::optional<int> bestSnrHourDb;    // the best signal report of the last hour
    qint64 unheardAfterMs = DefaultUnheardAfterMs;
    bool feed = false; // a spot feed is configured
    friend bool operator==(const OnAirStatus &, const OnAirStatus &) = default;
};

} // namespace vesk::spots
