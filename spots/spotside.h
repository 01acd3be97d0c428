// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "onairwatch.h"
#include "spotfeed.h"
#include "spotsoptions.h"

#include <QHash>
#include <QMap>
#include <QObject>

#include <functional>
#include <memory>

namespace vesk::spots {

// vesk-web's side of the spots: the feed (with --spots) and one on-air watch for each unit,
// each spot handed to the watches whose call it is. Without a feed every unit is unknown, yet
// its call is still told. The heard logs ("unit-N.log") and the state files for vesk-cli live
// in the data folder's "heard" folder (none without a data folder or a feed).
class SpotSide : public QObject {
    Q_OBJECT
public:
    // connection: the feed's seam (ignored without --spots). say() gets one line for the log.
    SpotSide(SpotsOptions options, QString dataFolder, std::unique_ptr<SpotConnection> connection,
             std::function<void(const QString &)> say, QObject *parent = nullptr);

    // Watches unit number (both outlive this side); keying may be null.
    void addUnit(int number, UnitConnection *unit, const KeyingWatch *keying);
    // The watch of unit number; nullptr when there is none.
    OnAirWatch *watch(int number) const { return m_watches.value(number); }
    const SpotFeed *feed() const { return m_feed.get(); }
    void start();

signals:
    void unitWatched(int number, vesk::spots::OnAirWatch *watch);

private:
    void spotted(const Spot &spot);
    void indexCalls();

    SpotsOptions m_options;
    QString m_dataFolder;
    std::function<void(const QString &)> m_say;
    std::unique_ptr<SpotFeed> m_feed;
    QMap<int, OnAirWatch *> m_watches;
    QHash<QString, QList<OnAirWatch *>> m_byCall; // matchedCall() of each watch's call
};

} // namespace vesk::spots
