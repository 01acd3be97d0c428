// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace vesk::fleet {

// What the fleet knows of every site and unit, from the messages under vesk/. Everything
// from the broker is untrusted: a message is taken only when its topic is one of the contract's
// (status, UNIT/state, UNIT/memories, UNIT/day) with levels that are topic levels of the
// contract, and its payload is at most MaxPayload bytes (a day MaxDayPayload) of the expected form.
// Of a JSON payload only the contract's keys are kept, each of its type and bounded (texts cut to
// their bound, control characters dropped); anything else is left out. A unit's view is at most
// MaxUnitBytes; a message that would make it larger is dropped. A unit's day (checkedDay) is kept
// beside its view, under a bound of its own (MaxDayPayload); an empty day payload clears it. The
// days are in the list of sites (sitesJson()) but not in a site's view (siteJson()), which goes to
// the page with each change of the site: a day goes there on its own (dayJson()).
//
// Sites come and go by their status: a site is confirmed once it said a status ("online", or
// "offline" as its last will), and only confirmed sites are listed. At most MaxSites sites of
// MaxUnits units, MaxUnitsInAll units in all, are held; to make room for a message about one more,
// the site that is not confirmed and was heard from the longest ago is forgotten, and when every
// site held is confirmed the message is dropped: a flood of sites that never said "online" cannot
// push out real ones. An empty status payload (the retained status cleared) forgets the site, an
// empty state payload the unit.
//
// What the fleet knew is kept over its restart (saved(), restore()): restored sites are shown
// offline until their status says otherwise, and so are the sites a reconnect to the broker
// does not confirm (expect()) within the time given.
//
// Alarms: a site that is not online, and a unit that is silent or away or not connected or
// unheard on air (or whose site is not online). Lists put the alarms first, then go by name.
class FleetStore {
public:
    static constexpr int MaxPayload = 8 * 1024;
    static constexpr int MaxSites = 500;
    static constexpr int MaxUnits = 64;
    static constexpr int MaxUnitsInAll = 2000;
    static constexpr int MaxUnitBytes = 1024;

    // The site the message was about; empty when it was not taken. A day taken sets *dayOf
    // to its unit (and leaves it empty otherwise): a day changes no site's view.
    QString take(const QByteArray &topic, const QByteArray &payload, QString *dayOf = nullptr);

    // {"name", "status", "alarm", "units": [{"unit", "alarm", ...state keys, "memories"}]};
    // empty for a site that is not held or not confirmed. With days, each unit has its "day"
    // (null while none is known).
    QJsonObject siteJson(const QString &site, bool withDays = false) const;
    // Every confirmed site, alarms first, with the units' days.
    QJsonArray sitesJson() const;
    // The day of a unit (checkedDay's form); empty when none is held.
    QJsonObject dayJson(const QString &site, const QString &unit) const;
    // The units of a site that have a day.
    QStringList unitsWithDays(const QString &site) const;
    bool hasSite(const QString &site) const { return m_sites.contains(site); }
    bool listed(const QString &site) const
    {
        return m_sites.contains(site) && m_sites[site].confirmed;
    }
    int siteCount() const { return int(m_sites.size()); }
    int unitCount() const { return m_unitCount; }

    // Every confirmed site's status must be said again: expired() turns those that did not
    // say it offline, and gives their names.
    void expect();
    QStringList expired();

    // The confirmed sites, for restore().
    QJsonObject saved() const;
    // Takes the sites of saved() (checked as messages from the broker are), offline.
    void restore(const QJsonObject &saved);

private:
    struct Unit {
        QJsonObject state;
        QJsonArray memories;
        QByteArray day; // checkedDay's form, compact: outside the view's bound
    };
    struct Site {
        QString status = QStringLiteral("unknown");
        bool confirmed = false; // it said its status
        bool expected = false;  // its status is to be said again
        qint64 heard = 0;       // when it was last heard from, in messages taken
        QMap<QString, Unit> units;
    };
    Site *site(const QString &name, bool addsUnit);
    bool makeRoom(const QString &name, bool addsUnit);
    QString takeStatus(const QString &name, const QByteArray &payload);
    bool takeUnit(Unit &unit, const QByteArray &leaf, const QByteArray &payload);
    static bool alarmed(const QString &status, const QJsonObject &state);
    static qsizetype bytesOf(const Unit &unit);

    QMap<QString, Site> m_sites;
    int m_unitCount = 0;
    qint64 m_heard = 0;
};

// The checked forms of the payloads; empty when they are not of the contract's form.
QJsonObject checkedState(const QByteArray &payload);
std::optional<QJsonArray> checkedMemories(const QByteArray &payload);
// A day (topics.h) of exactly the contract's shape: "to" a whole minute, "keyed" the base64 of
// KeyingDay::Bytes bytes, "silence_s" null or 1 to a week, "heard" absent or of
// spots/heardday.h's form with its bin of 1200 s, at most 8 spotters, names cut to 20 characters
// without control characters, each report a whole number from -30 to 99 or null, each list of
// 72; nothing for anything else, or for a payload over MaxDayPayload bytes.
std::optional<QJsonObject> checkedDay(const QByteArray &payload);

} // namespace vesk::fleet
