// SPDX-License-Identifier: GPL-3.0-or-later
#include "heardday.h"

#include "spotline.h"
#include "state/logquery.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <array>
#include <optional>

namespace vesk::spots {

namespace {

using BinReports = std::array<std::optional<int>, HeardDay::Bins>;

// Characters outside printable ASCII are dropped before they count towards the length. Names that
// become equal here are counted as one spotter in json().
QString cleanName(const QString &name)
{
    QString clean;
    for (const QChar c : name) {
        if (clean.size() >= HeardDay::MaxNameLength)
            break;
        if (c >= u' ' && c <= u'~')
            clean += c;
    }
    return clean;
}

QJsonArray binsJson(const BinReports &bins)
{
    // An empty bin becomes null instead of being left out, so the position in the list still tells
    // the time.
    QJsonArray list;
    for (const std::optional<int> &best : bins)
        list.append(best ? QJsonValue(*best) : QJsonValue());
    return list;
}

void keepBest(BinReports &bins, int bin, int snr)
{
    // An empty bin compares the report with itself, so a first report of -5 is kept and does not
    // lose to a default of 0.
    bins[bin] = std::max(bins[bin].value_or(snr), snr);
}

} // namespace

void HeardDay::fill(const Reader &read, qint64 nowMs)
{
    m_spots.clear();
    readLogPages(
        QDateTime::fromMSecsSinceEpoch(nowMs - DayMs, Qt::UTC), MaxPages, read,
        [](const HeardEntry &entry) { return entry.time; },
        [this](const HeardEntry &entry) { add(entry); });
    // add() does not look at a spot's age, so anything too old that was read is dropped here.
    slide(nowMs);
}

void HeardDay::add(const HeardEntry &entry)
{
    if (!entry.time.isValid())
        return;
    const qint64 ms = entry.time.toMSecsSinceEpoch();
    // Spots come in order; one from a log written under another clock goes to its place.
    auto at = m_spots.end();
    // The walk starts at the newest spot, so one that comes in order is placed without a step.
    // Spots of equal time stay in the order they came. slide() relies on this order.
    while (at != m_spots.begin() && (at - 1)->ms > ms)
        --at;
    m_spots.insert(
        at, {ms, std::clamp(entry.snrDb, MinSnr, MaxSnr), cleanName(entry.spotter), entry.call});
    // The list is ascending, so the first is the oldest, which may be the spot just inserted.
    if (m_spots.size() > MaxSpots)
        m_spots.removeFirst();
}

void HeardDay::slide(qint64 nowMs)
{
    // Everything before the first spot young enough goes; when there is none, the list is emptied.
    // A spot exactly 24 hours old stays.
    const auto first = std::find_if(m_spots.cbegin(), m_spots.cend(),
                                    [&](const Kept &kept) { return nowMs - kept.ms <= DayMs; });
    m_spots.erase(m_spots.cbegin(), first);
}

QJsonObject HeardDay::json(qint64 toMs, const QString &call) const
{
    const qint64 fromMs = toMs - DayMs;
    QHash<QString, int> counts;
    QHash<QString, BinReports> bins;
    for (const Kept &kept : m_spots) {
        // The start counts and the end does not, which keeps the bin below within 0 to Bins - 1. A
        // spot at toMs itself would give bin 72, one past the last.
        if (kept.ms < fromMs || kept.ms >= toMs || !sameCall(kept.call, call))
            continue;
        ++counts[kept.spotter];
        // A bin is 1,200,000 ms wide: a spot one hour after fromMs falls in 3,600,000 / 1,200,000
        // = bin 3.
        keepBest(bins[kept.spotter], int((kept.ms - fromMs) / (BinS * 1000)), kept.snr);
    }
    QStringList ranked = counts.keys();
    // The hash gives its keys in no fixed order; settling equal counts by name makes the ranking
    // the same each time.
    std::sort(ranked.begin(), ranked.end(), [&](const QString &a, const QString &b) {
        return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
    });
    QJsonArray spotters;
    BinReports others;
    for (int i = 0; i < ranked.size(); ++i) {
        const QString &name = ranked[i];
        if (i < MaxSpotters) {
            spotters.append(QJsonObject{
                {"spotter", name}, {"spots", counts[name]}, {"snr", binsJson(bins[name])}});
            continue;
        }
        for (int bin = 0; bin < Bins; ++bin)
            if (const std::optional<int> best = bins[name][bin])
                keepBest(others, bin, *best);
    }
    return {{"bin_s", BinS},
            {"spotters", spotters},
            {"others", int(std::max<qsizetype>(ranked.size() - MaxSpotters, 0))},
            {"others_snr", binsJson(others)}};
}

} // namespace vesk::spots
