// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "beaconcall.h"
#include "heardday.h"
#include "heardlog.h"
#include "onair.h"
#include "spotfeed.h"

#include "unit/keyingwatch.h"
#include "unit/unitconnection.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace vesk::spots {

struct OnAirConfig {
    QMap<QString, QString> calls; // --beacon-call: serial number to call
    qint64 unheardAfterMs = DefaultUnheardAfterMs;
};

// Whether one unit's beacon is heard on the air: its call (given for its serial number, else
// from its memories), the spots of that call the feed brings (take()), its keying state, and
// from those its on-air state (onair.h), looked at every second. Each spot of its call is kept
// in its heard log (when it has one), whose last entry also gives the last spot from before a
// restart; the status is written to heardStatePath(stateFolder, serial) (when a folder is
// given) for vesk-cli within a second of a change, on the watch's tick, never in a spot's way.
class OnAirWatch : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;
    static constexpr qint64 BestSnrWindowMs = 3600 * 1000;
    // Spots of the last hour kept for the best signal report, at most.
    static constexpr int MaxRecent = 5000;

    // unit outlives the watch; keying and feed may be null (no keying known, no feed).
    OnAirWatch(UnitConnection &unit, const KeyingWatch *keying, const SpotFeed *feed,
               OnAirConfig config, std::unique_ptr<HeardLog> log = nullptr,
               QString stateFolder = {}, QObject *parent = nullptr);
    // A change not written yet is written (the unit itself may be gone by now).
    ~OnAirWatch() override;

    void setClock(Clock clock);
    // A spot whose call may be this unit's; taken when it is.
    void take(const Spot &spot);
    OnAirStatus status() const { return m_status; }
    // The heard log's entries after since; none without a log.
    QList<HeardEntry> entries(const QDateTime &since, int max = HeardLog::MaxRead,
                              bool *more = nullptr) const;
    // Derives the status now (also done every second and with each spot).
    void update();
    // The spots of its call in the 24 hours up to toMs (heardday.h), from its heard log and
    // those that came since.
    QJsonObject day(qint64 toMs) const { return m_day.json(toMs, m_status.call.call); }

signals:
    // The state, the call, the last spot or the best report changed.
    void statusChanged(const vesk::spots::OnAirStatus &status);
    // A spot of its call came and was logged.
    void heard(const vesk::spots::HeardEntry &entry);

private:
    OnAirStatus derived() const;
    void writeState() const;

    UnitConnection &m_unit;
    QPointer<const KeyingWatch> m_keying;
    QPointer<const SpotFeed> m_feed;
    OnAirConfig m_config;
    std::unique_ptr<HeardLog> m_log;
    QString m_stateFolder;
    Clock m_clock;
    QTimer m_tick;
    std::optional<HeardEntry> m_last; // the newest spot logged, of whichever call
    QList<HeardEntry> m_recent;       // the spots of the last hour, oldest first
    HeardDay m_day;                   // the spots of the last day
    OnAirStatus m_status;
    bool m_stateToWrite = false;
    QString m_stateSerial; // the unit's serial number when the status last changed
};

} // namespace vesk::spots

Q_DECLARE_METATYPE(vesk::spots::OnAirStatus)
Q_DECLARE_METATYPE(vesk::spots::HeardEntry)
