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
// (status, UNIT/state, UNIT/memories) with levels that are topic levels of the contract, and
// its payload is at most MaxPayload bytes of the expected form. Of a JSON payload only the
// contract's keys are kept, each of its type and bounded (texts cut to their bound, control
// characters dropped); anything else is left out. At most MaxSites sites of MaxUnits units
// are held: a message about one more is dropped. An empty state payload (a retained message
// cleared) forgets the unit.
//
// Alarms: a site that is not online, and a unit that is silent or away or not connected (or
// whose site is not online). Lists put the alarms first, then go by name.
class FleetStore {
public:
    static constexpr int MaxPayload = 8 * 1024;
    static constexpr int MaxSites = 1000;
    static constexpr int MaxUnits = 64;

    // The site whose view changed; empty when the message was not taken.
    QString take(const QByteArray &topic, const QByteArray &payload);

    // {"name", "status", "alarm", "units": [{"unit", "alarm", ...state keys, "memories"}]}
    QJsonObject siteJson(const QString &site) const;
    // Every site, alarms first.
    QJsonArray sitesJson() const;
    bool hasSite(const QString &site) const { return m_sites.contains(site); }
    int siteCount() const { return int(m_sites.size()); }

private:
    struct Unit {
        QJsonObject state;
        QJsonArray memories;
    };
    struct Site {
        QString status = QStringLiteral("unknown");
        QMap<QString, Unit> units;
    };
    Site *site(const QString &name);
    static bool alarmed(const QString &status, const QJsonObject &state);

    QMap<QString, Site> m_sites;
};

// The checked forms of the payloads; empty when they are not of the contract's form.
QJsonObject checkedState(const QByteArray &payload);
std::optional<QJsonArray> checkedMemories(const QByteArray &payload);

} // namespace vesk::fleet
