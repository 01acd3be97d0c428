// SPDX-License-Identifier: GPL-3.0-or-later
// The units' days in the fleet (bench_fleetday): the size of the busiest day a site sends (keyed
// in every minute, ten spotters in every bin at the widest report, eight of them listed), then
// the fleet at its bounds (2000 units, each with its view at its largest and that day): the
// memory the days take, GET /api/fleet's size and the time it is built in, and the size of the
// "site" event, which has no days.
#include "fleetstore.h"
#include "heardday.h"
#include "keyingday.h"
#include "topics.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>

#include <unistd.h>

using namespace vesk;
using namespace vesk::fleet;

namespace {

// Reads the second field of /proc/self/statm, the resident set counted in pages, and scales it by
// the page size: 25600 pages of 4096 bytes give 100 MB. It returns 0 when the file cannot be
// opened, so a failed read shows up as a zero figure and not as an error.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const double pages = statm.readAll().split(' ').value(1).toDouble();
    return pages * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

// Fills the DayMs milliseconds that end at toMs, for both the keying and the spots, and packs them
// into one payload that main gives to every unit.
QByteArray busiestDay(qint64 toMs)
{
    KeyingDay keyed(toMs - 1);
    keyed.mark(toMs - spots::HeardDay::DayMs, spots::HeardDay::DayMs);
    spots::HeardDay heard;
    // Integer division rounds down, so the loops below add at most MaxSpots spots in all: ten
    // spotters, perBin times, in each bin.
    const int perBin = spots::HeardDay::MaxSpots / 10 / spots::HeardDay::Bins;
    // Bins start 1200000 ms (20 minutes) apart, and n shifts each round by a millisecond: bin 2
    // with n 3 lies 2400003 ms after the day's start. The leading digit i is what makes the ten
    // spotters' names differ.
    for (int bin = 0; bin < spots::HeardDay::Bins; ++bin)
        for (int n = 0; n < perBin; ++n)
            for (int i = 0; i < 10; ++i)
                heard.add({QDateTime::fromMSecsSinceEpoch(
                               toMs - spots::HeardDay::DayMs + bin * 1200000LL + n, Qt::UTC),
                           QStringLiteral("QZ1XYZ/B"),
                           QString::number(i) + QStringLiteral("QZ9ABC/QZ1XYZ/P-12"), 28263.9, -30,
                           18});
    return dayPayload({QDateTime::fromMSecsSinceEpoch(toMs, Qt::UTC), keyed.bytes(),
                       7 * 24 * 3600 * 1000LL, heard.json(toMs, QStringLiteral("QZ1XYZ/B"))});
}

QByteArray largestState()
{
    // The euro sign takes three bytes in UTF-8, so 32 characters become 96 bytes in the JSON.
    const QString wide(32, QChar(0x20AC));
    return QJsonDocument(QJsonObject{{"port", wide},
                                     {"number", 999},
                                     {"model", wide},
                                     {"serial", wide},
                                     {"firmware", wide},
                                     {"connection", "connected"},
                                     {"keying", "keying"},
                                     {"since", "2027-01-01T10:00:00.000Z"},
                                     {"last_keyed", "2027-01-01T10:00:00.000Z"}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

int main()
{
    // A fixed end time keeps the payload independent of the clock, so sizes can be compared
    // between runs.
    const qint64 to =
        QDateTime::fromString("2027-01-01T20:32:00Z", Qt::ISODate).toMSecsSinceEpoch();
    const QByteArray day = busiestDay(to);
    std::printf("the busiest day: %lld bytes (bound %d)\n", qint64(day.size()), MaxDayPayload);
    // Checked before the store is filled, since the figures below mean nothing with a day that is
    // refused.
    if (!checkedDay(day)) {
        std::fprintf(stderr, "bench_fleetday: the fleet refused the busiest day\n");
        return 1;
    }

    // Four units a site: a bound of 2000 units gives 500 sites.
    const int sites = FleetStore::MaxUnitsInAll / 4;
    const QByteArray state = largestState();
    FleetStore store;
    for (int site = 0; site < sites; ++site) {
        const QByteArray root = "vesk/s" + QByteArray::number(site) + '/';
        store.take(root + "status", "online");
        for (int unit = 0; unit < 4; ++unit)
            store.take(root + QByteArray::number(unit) + "/state", state);
    }
    // Taken once every state is in the store, so that the difference from withDays leaves the
    // views out.
    const double withoutDays = residentMb();
    // Counts the days for which take returned something non-empty; the memory per unit and the
    // exit code both rest on it.
    int taken = 0;
    for (int site = 0; site < sites; ++site)
        for (int unit = 0; unit < 4; ++unit)
            taken += !store
                          .take("vesk/s" + QByteArray::number(site) + '/' +
                                    QByteArray::number(unit) + "/day",
                                day)
                          .isEmpty();
    const double withDays = residentMb();
    std::printf("%d units with that day: resident %.1f MB without the days, %.1f MB with them "
                "(%.1f KB a unit)\n",
                taken, withoutDays, withDays, (withDays - withoutDays) * 1024 / taken);
    QElapsedTimer timer;
    timer.start();
    // The time covers both building the array and writing it as text; the single site's event is
    // made after the timer is read.
    const QByteArray list =
        QJsonDocument(QJsonObject{{"sites", store.sitesJson()}}).toJson(QJsonDocument::Compact);
    const qint64 listMs = timer.elapsed();
    const QByteArray event =
        QJsonDocument(store.siteJson(QStringLiteral("s0"))).toJson(QJsonDocument::Compact);
    std::printf("/api/fleet: %.2f MB, built in %lld ms; a site's event (4 units): %lld bytes\n",
                double(list.size()) / (1024 * 1024), listMs, qint64(event.size()));
    // Succeeds only if every unit up to the bound took its day, which also needs MaxUnitsInAll to
    // be a multiple of four.
    return taken == FleetStore::MaxUnitsInAll ? 0 : 1;
}
