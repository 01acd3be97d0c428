// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keyingday.h"
#include "mqttclient.h"
#include "servedunits.h"
#include "topics.h"

#include "unit/keyingwatch.h"
#include "unit/unitconnection.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace vesk::fleet {

// A site's units on the broker (topics.h). What a unit reports is published when something a
// reader shows changes: at once on the connection's and the keying watch's signals, and from a
// look every LookMs for what the actions changed (memories, settings). The last keyed time in
// the state moves with the keying watch's state and with each message logged, not with every
// character. Retained messages go out only when their payload differs from the last one sent;
// after every (re)connect to the broker everything is sent again: the site's status, each
// unit's state, memories, configuration and its Home Assistant discovery.
//
// Only what is true is told. A unit is published once it is connected with its parameters and
// memories read (or SettleMs after its identification began, when they could not be read);
// while a unit is only being identified nothing of it is sent, so no transient "waiting" or "away",
// no empty memories or all-zero settings reach the broker. A unit published before that is lost is
// published as it is (waiting and away, or in a firmware run).
//
// The site remembers each unit it served (ServedUnits, in its data folder). Once the start-up
// scan is done (unitsStarted()), and after every reconnect from then on, each remembered unit
// that is not on the site is published as away, with its discovery: a beacon missing when its
// site restarts raises Home Assistant's problem. forget() clears a retired unit's retained
// topics and discovery. The echo is batched (EchoBatchMs); each message the keying watch logs
// goes to UNIT/log.
//
// A published unit's day (UNIT/day) goes out at most every DayEveryMs, when it changed, and
// after every reconnect. Its keyed minutes come from the keying log's last day (read when the
// unit is first seen under its serial number), each message logged since, and the last keyed
// time of the message keying now.
class Publisher : public QObject {
    Q_OBJECT
public:
    static constexpr int LookMs = 1000;
    static constexpr int SettleMs = 15000;

    // say() gets one line for the log. The units served are kept in dataFolder (none without).
    Publisher(MqttClient &client, QString site, const QString &dataFolder,
              std::function<void(const QString &)> say, QObject *parent = nullptr);

    // keying may be null (the state then has no keying state).
    void addUnit(int number, UnitConnection *unit, KeyingWatch *keying);
    // The unit whose serial number is level on the topics; nullptr when none is.
    UnitConnection *unitAt(const QString &level, int *number = nullptr) const;
    const QString &site() const { return m_site; }
    // The start-up scan is done: the remembered units not on the site are away.
    void unitsStarted();
    // Clears the retained topics and discovery of the unit whose topic level is level and
    // forgets it; refused (false, with why) while it is on the site, when it is not known, or
    // while the broker is away.
    bool forget(const QString &level, QString *why);

    // Keys another part of the program adds to a unit's state (UnitReport::extra), asked at
    // each look: its changes go out within LookMs.
    using StateExtra = std::function<QJsonObject(int number)>;
    void setStateExtra(StateExtra extra) { m_extra = std::move(extra); }
    // The "heard" part of a unit's day for the 24 hours up to toMs, asked when its day is due;
    // empty where there is none.
    using DayExtra = std::function<QJsonObject(int number, qint64 toMs)>;
    void setDayExtra(DayExtra extra) { m_dayExtra = std::move(extra); }
    // payload on UNIT/leaf of unit number, not retained (nothing while the unit has not told
    // its serial number).
    void publishEvent(int number, const char *leaf, const QByteArray &payload);

private:
    struct Watched {
        int number = 0;
        QPointer<UnitConnection> unit;
        QPointer<KeyingWatch> keying;
        QString level; // its topic level; empty until it told its serial number
        QByteArray state, memories, config, device;
        QString echo;
        QDateTime lastKeyed;      // as the state tells it
        qint64 identifiedMs = -1; // when its identification began; -1 when not identifying
        bool published = false;   // its state was sent
        KeyingDay day;
        qint64 dayFilledMs = 0; // when the day was read from the log (ms since the epoch)
        QByteArray dayPayload;
        qint64 daySentMs = -1; // when its day was last sent; -1 when not yet
    };

    static Watched afresh(const Watched &watched);
    void republish();
    void publishAbsent();
    bool settled(const Watched &watched) const;
    bool holding(const Watched &watched) const;
    bool onSite(const QString &level) const;
    void identifying(int number);
    void look();
    void refresh(Watched &watched, bool everything);
    void fillDay(Watched &watched) const;
    void publishDay(Watched &watched, bool everything);
    void send(const QByteArray &topic, const QByteArray &payload, bool retain);
    void flushEcho();
    static QByteArray logPayload(const KeyedEntry &entry);
    UnitReport report(const Watched &watched) const;

    MqttClient &m_client;
    QString m_site;
    std::function<void(const QString &)> m_say;
    QMap<int, Watched> m_units;
    ServedUnits m_served;
    bool m_started = false; // the start-up scan is done
    QElapsedTimer m_clock;
    QTimer m_look;
    QTimer m_echo;
    StateExtra m_extra;
    DayExtra m_dayExtra;
};

} // namespace vesk::fleet
