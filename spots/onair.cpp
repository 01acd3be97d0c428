// SPDX-License-Identifier: GPL-3.0-or-later
#include "onair.h"

#include <algorithm>

namespace vesk::spots {

// Derives whether a beacon is heard from the times of its last spot, the feed and the keying.
// onAirState is a pure function of its facts and nowMs, so the caller has to ask again as time
// passes.
QString onAirStateName(OnAirState state)
{
    switch (state) {
    case OnAirState::Heard:
        return QStringLiteral("heard");
    case OnAirState::Unheard:
        return QStringLiteral("unheard");
    case OnAirState::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

HeardEntry heardEntryOf(const Spot &spot, const QDateTime &time)
{
    return {time.toUTC(), spot.call, spot.spotter, spot.kHz, spot.snrDb, spot.wpm};
}

OnAirState onAirState(const OnAirFacts &facts, qint64 nowMs)
{
    if (facts.callKnown && facts.lastHeardMs && nowMs - *facts.lastHeardMs <= facts.unheardAfterMs)
        return OnAirState::Heard;
    if (!facts.callKnown || !facts.feedUpSinceMs || !facts.keyingSinceMs)
        return OnAirState::Unknown;
    // Silence counts only while feed and keying both ran, so the later start decides. With a bound
    // of 60 min, a feed up for 120 min and keying for 30 give 30 min watched: still unknown.
    const qint64 watchedSince = std::max(*facts.feedUpSinceMs, *facts.keyingSinceMs);
    return nowMs - watchedSince >= facts.unheardAfterMs ? OnAirState::Unheard : OnAirState::Unknown;
}

} // namespace vesk::spots
