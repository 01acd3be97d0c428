// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "onair.h"

#include <QJsonObject>
#include <QList>

#include <functional>

namespace vesk::spots {

// The spots of a unit's call over the last 24 hours, as the fleet draws them: the day in Bins
// bins of BinS seconds ending at a given time, and for each of the MaxSpotters spotters that
// spotted most (most first, then by name) the best signal report in each bin:
//   {"bin_s": 1200, "spotters": [{"spotter": "KM3T-2", "spots": 57, "snr": [15, null, ...]}],
//    "others": 3, "others_snr": [null, 9, ...]}
// "others" counts the spotters left out, "others_snr" is their best report in each bin. Reports
// are held within MinSnr to MaxSnr dB, names (callsigns, from the feed) cut to MaxNameLength of
// printable ASCII, so that a day stays within the bound of its payload.
// At most MaxSpots spots are kept, the newest.
class HeardDay {
public:
    static constexpr int BinS = 1200;
    static constexpr int Bins = 24 * 3600 / BinS;
    static constexpr qint64 DayMs = 24 * 3600 * 1000;
    static constexpr int MaxSpotters = 8;
    static constexpr int MaxSpots = 20000;
    static constexpr int MaxNameLength = 20;
    static constexpr int MinSnr = -30;
    static constexpr int MaxSnr = 99;
    // Pages read to fill a day from a log at most.
    static constexpr int MaxPages = 20;

    // The entries after since, oldest first, one page of them; more tells whether later ones
    // are left for another read.
    using Reader = std::function<QList<HeardEntry>(const QDateTime &since, bool *more)>;

    // Forgets every spot and takes those of the 24 hours before nowMs that read gives, page
    // by page, at most MaxPages of them.
    void fill(const Reader &read, qint64 nowMs);
    // A spot that came now.
    void add(const HeardEntry &entry);
    // Forgets the spots more than 24 hours before nowMs.
    void slide(qint64 nowMs);
    // The JSON above, of the spots of call in the 24 hours up to toMs.
    QJsonObject json(qint64 toMs, const QString &call) const;
    int size() const { return int(m_spots.size()); }

private:
    struct Kept {
        qint64 ms = 0;
        int snr = 0;
        QString spotter;
        QString call;
    };
    QList<Kept> m_spots; // oldest first
};

} // namespace vesk::spots
