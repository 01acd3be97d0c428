// SPDX-License-Identifier: GPL-3.0-or-later
#include "spotside.h"

#include "onairjson.h"

#include <QDir>

namespace vesk::spots {

// Connects the one spot feed with a watch for each unit. A spot from the feed is looked up in
// m_byCall by its matched call and handed to the watches listed there. That index is derived from
// the watches' statuses, so it is rebuilt whenever a status changes or a watch is added or
// destroyed. Connection changes and unheard beacons are reported through m_say.
SpotSide::SpotSide(SpotsOptions options, QString dataFolder,
                   std::unique_ptr<SpotConnection> connection,
                   std::function<void(const QString &)> say, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_dataFolder(std::move(dataFolder)),
      m_say(std::move(say))
{
    // m_feed stays null here, which start() and addUnit() test for; units still get a watch, one
    // without a feed or a log.
    if (!m_options.enabled())
        return;
    m_feed = std::make_unique<SpotFeed>(
        SpotFeedConfig{m_options.host, m_options.port, m_options.login}, std::move(connection));
    connect(m_feed.get(), &SpotFeed::spotted, this, &SpotSide::spotted);
    connect(m_feed.get(), &SpotFeed::stateChanged, this,
            [this](SpotFeed::State state, const QString &why) {
                const QString where =
                    QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port);
                // The wait is rounded up to whole seconds: 1500 ms is told as 2 s, and 2000 ms as
                // 2 s too.
                if (state == SpotFeed::State::Up)
                    m_say(QStringLiteral("spots: connected to %1").arg(where));
                else if (state == SpotFeed::State::Waiting)
                    m_say(QStringLiteral("spots: %1: %2; trying again in %3 s")
                              .arg(where, why)
                              .arg((m_feed->lastBackoffMs() + 999) / 1000));
            });
}

void SpotSide::start()
{
    if (m_feed)
        m_feed->start();
}

void SpotSide::addUnit(int number, UnitConnection *unit, const KeyingWatch *keying)
{
    // The log and the state folder go together: without a feed or a data folder the watch gets
    // neither.
    const bool keeps = m_feed && !m_dataFolder.isEmpty();
    const QString folder = heardFolder(m_dataFolder);
    auto log = keeps ? std::make_unique<HeardLog>(
                           QDir(folder).filePath(QStringLiteral("unit-%1.log").arg(number)))
                     : nullptr;
    // The unit is the watch's parent, so the watch is deleted with it and is not owned here.
    auto *watch = new OnAirWatch(*unit, keying, m_feed.get(),
                                 OnAirConfig{m_options.calls, m_options.unheardAfterMs},
                                 std::move(log), keeps ? folder : QString(), unit);
    m_watches.insert(number, watch);
    // The signal comes for any change of status, the call included, so the index is rebuilt before
    // anything else.
    connect(watch, &OnAirWatch::statusChanged, this, [this, number](const OnAirStatus &status) {
        indexCalls();
        if (status.state == OnAirState::Unheard)
            m_say(QStringLiteral("unit %1: %2 is keying and not heard for %3 s")
                      .arg(number)
                      .arg(status.call.call)
                      .arg(status.unheardAfterMs / 1000));
    });
    // By the time destroyed() comes the object is no longer an OnAirWatch, so it is removed by
    // number. That must happen before indexCalls(), which calls status() on each watch in the map.
    connect(watch, &QObject::destroyed, this, [this, number] {
        m_watches.remove(number);
        indexCalls();
    });
    // Called after the connections are made, so that the first status derived is reported as well.
    watch->update();
    indexCalls();
    emit unitWatched(number, watch);
}

void SpotSide::indexCalls()
{
    // Units without a call are left out. Units that share a call share an entry, and each of their
    // watches gets the spot.
    m_byCall.clear();
    for (OnAirWatch *watch : std::as_const(m_watches))
        if (const QString call = watch->status().call.call; !call.isEmpty())
            m_byCall[matchedCall(call)].append(watch);
}

void SpotSide::spotted(const Spot &spot)
{
    // Both sides go through matchedCall(), so a spot of "AB8Z/B" finds a beacon given as "AB8Z".
    // take() checks the call again against the watch's current status.
    const auto found = m_byCall.constFind(matchedCall(spot.call));
    if (found == m_byCall.cend())
        return;
    // A spot may change a watch's call, and so the index.
    const QList<OnAirWatch *> watches = *found;
    for (OnAirWatch *watch : watches)
        watch->take(spot);
}

} // namespace vesk::spots
