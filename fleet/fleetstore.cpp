// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleetstore.h"

#include "mqttoptions.h"
#include "payloadchecks.h"
#include "topics.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

namespace vesk::fleet {

namespace {

// One of the names, or fallback.
QJsonValue oneOf(const QJsonValue &value, std::initializer_list<const char *> names,
                 const QJsonValue &fallback)
{
    for (const char *name : names)
        if (value.toString() == QLatin1String(name))
            return value;
    return fallback;
}

// A spot as the state tells it: its time, the spotter and the report; null otherwise.
QJsonValue checkedHeard(const QJsonValue &value)
{
    const QJsonValue time = checkedTime(value["time"]);
    if (!value.isObject() || time.isNull())
        return QJsonValue::Null;
    return QJsonObject{{"time", time},
                       {"spotter", boundedText(value["spotter"], 20)},
                       {"snr", wholeNumber(value["snr"], -99, 99)},
                       {"wpm", wholeNumber(value["wpm"], 0, 99)}};
}

} // namespace

// An empty object means the payload was no JSON object. One that parses never gives an empty
// result, since connection is filled in with "unknown" at the least, and takeUnit() tells good
// from bad by just that.
QJsonObject checkedState(const QByteArray &payload)
{
    const auto object = objectOf(payload);
    if (!object)
        return {};
    const QJsonObject &in = *object;
    return {{"port", boundedText(in["port"], 64)},
            {"number", wholeNumber(in["number"], 0, 999)},
            {"model", boundedText(in["model"], 32)},
            {"serial", boundedText(in["serial"], 32)},
            {"firmware", boundedText(in["firmware"], 32)},
            {"connection", oneOf(in["connection"], {"connected", "waiting", "firmware"},
                                 QStringLiteral("unknown"))},
            {"keying", oneOf(in["keying"], {"keying", "silent", "idle", "away"}, QJsonValue::Null)},
            {"since", checkedTime(in["since"])},
            {"last_keyed", checkedTime(in["last_keyed"])},
            {"on_air", oneOf(in["on_air"], {"heard", "unheard", "unknown"}, QJsonValue::Null)},
            {"beacon_call", boundedText(in["beacon_call"], 20)},
            {"best_snr_hour", wholeNumber(in["best_snr_hour"], -99, 99)},
            {"last_heard", checkedHeard(in["last_heard"])}};
}

std::optional<QJsonArray> checkedMemories(const QByteArray &payload)
{
    const auto object = objectOf(payload);
    if (!object || !(*object)["memories"].isArray())
        return std::nullopt;
    QJsonArray memories;
    for (const QJsonValue &entry : (*object)["memories"].toArray()) {
        const QJsonValue slot = wholeNumber(entry["slot"], 1, 4);
        // The bound counts entries kept, not entries read: one with a slot outside 1 to 4 is
        // skipped without using up one of the four places.
        if (slot.isNull() || memories.size() >= 4)
            continue;
        memories.append(QJsonObject{{"slot", slot},
                                    {"text", boundedText(entry["text"], 60)},
                                    {"repeat", wholeNumber(entry["repeat"], 0, 65535)}});
    }
    return memories;
}

// Forgets the unconfirmed site heard from the longest ago, other than name, while the bounds
// leave no room; false when they still leave none.
bool FleetStore::makeRoom(const QString &name, bool addsUnit)
{
    const auto full = [&] {
        return (!m_sites.contains(name) && m_sites.size() >= MaxSites) ||
               (addsUnit && m_unitCount >= MaxUnitsInAll);
    };
    // One removal may not be enough: with 2000 units held and a new one to come, forgetting a site
    // without units leaves the count at 2000, so the search runs again until there is room or no
    // other unconfirmed site is left.
    while (full()) {
        auto oldest = m_sites.end();
        // The message's own site is passed over, or making room for its new unit could throw away
        // the units it already has.
        for (auto it = m_sites.begin(); it != m_sites.end(); ++it)
            if (!it->confirmed && it.key() != name &&
                (oldest == m_sites.end() || it->heard < oldest->heard))
                oldest = it;
        if (oldest == m_sites.end())
            return false;
        // Taken off before the erase, which leaves the iterator invalid. m_unitCount has to match
        // the units of all sites together, as the bound is checked against it alone.
        m_unitCount -= int(oldest->units.size());
        m_sites.erase(oldest);
    }
    return true;
}

// Room is made before operator[] adds the site, so the map stays within its bounds. A new site
// starts unconfirmed, with the status "unknown". heard is a running count, not a time, so the
// smallest one marks the site quiet for longest, whatever the clock does.
FleetStore::Site *FleetStore::site(const QString &name, bool addsUnit)
{
    if (!makeRoom(name, addsUnit))
        return nullptr;
    Site *found = &m_sites[name];
    found->heard = ++m_heard;
    return found;
}

qsizetype FleetStore::bytesOf(const Unit &unit)
{
    return QJsonDocument(unit.state).toJson(QJsonDocument::Compact).size() +
           QJsonDocument(unit.memories).toJson(QJsonDocument::Compact).size();
}

// Gives back the name when the message was taken. A cleared site is named too, although it is gone
// by then: hasSite() tells a caller which of the two happened.
QString FleetStore::takeStatus(const QString &name, const QByteArray &payload)
{
    if (payload.isEmpty()) {
        const auto found = m_sites.find(name);
        if (found == m_sites.end())
            return {};
        m_unitCount -= int(found->units.size());
        m_sites.erase(found);
        return name;
    }
    if (payload != "online" && payload != "offline")
        return {};
    Site *s = site(name, false);
    if (!s)
        return {};
    s->status = QString::fromLatin1(payload);
    s->confirmed = true;
    // Any status, "offline" too, answers what expect() asked, so expired() passes this site over.
    s->expected = false;
    return name;
}

// Works on the copy that take() hands in. On false that copy is thrown away, so a state
// overwritten here with an empty object does not reach the unit held. A leaf other than state or
// memories is treated as a day, which relies on take() letting only the three through.
bool FleetStore::takeUnit(Unit &unit, const QByteArray &leaf, const QByteArray &payload)
{
    if (leaf == "state") {
        unit.state = checkedState(payload);
        return !unit.state.isEmpty();
    }
    if (leaf == "memories") {
        const auto memories = checkedMemories(payload);
        unit.memories = memories.value_or(unit.memories);
        return memories.has_value();
    }
    if (payload.isEmpty()) { // the retained day cleared
        unit.day = {};
        return true;
    }
    // Kept as its text: a day's JSON values take seven times the room.
    const auto day = checkedDay(payload);
    if (day)
        unit.day = QJsonDocument(*day).toJson(QJsonDocument::Compact);
    return day.has_value();
}

QString FleetStore::take(const QByteArray &topic, const QByteArray &payload, QString *dayOf)
{
    // Cleared first, so that each early return below leaves it empty.
    if (dayOf)
        dayOf->clear();
    if (payload.size() > MaxPayload || topic.size() > 256)
        return {};
    const QList<QByteArray> levels = topic.split('/');
    if (levels.size() < 3 || levels[0] != TopicRoot)
        return {};
    const QString name = QString::fromUtf8(levels[1]);
    if (!isTopicLevel(name))
        return {};
    if (levels.size() == 3 && levels[2] == "status")
        return takeStatus(name, payload);
    if (levels.size() != 4 ||
        (levels[3] != "state" && levels[3] != "memories" && levels[3] != "day"))
        return {};
    const QString unit = QString::fromUtf8(levels[2]);
    if (!isTopicLevel(unit))
        return {};
    const auto held = m_sites.find(name);
    const bool known = held != m_sites.end() && held->units.contains(unit);
    // Forgetting a unit drops its memories and day along with its state. The site stays, even with
    // no units left.
    if (levels[3] == "state" && payload.isEmpty()) {
        if (!known)
            return {};
        held->units.remove(unit);
        --m_unitCount;
        return name;
    }
    // A full site takes no new unit, as makeRoom() forgets only whole sites. An empty payload must
    // not create a unit either: when clearUnitTopics() empties state, memories and day in turn,
    // the unit is gone after the first, and the empty day would bring it back.
    if ((!known && held != m_sites.end() && held->units.size() >= MaxUnits) ||
        (!known && payload.isEmpty()))
        return {};
    Unit changed = known ? held->units.value(unit) : Unit{};
    // Checked in full before site() is called, so a refused message neither makes another site
    // give way nor counts as hearing from this one. held is not used after that call, which may
    // add or erase sites.
    if (!takeUnit(changed, levels[3], payload) || bytesOf(changed) > MaxUnitBytes)
        return {};
    Site *s = site(name, !known);
    if (!s)
        return {};
    if (!s->units.contains(unit))
        ++m_unitCount;
    s->units.insert(unit, changed);
    if (dayOf && levels[3] == "day")
        *dayOf = unit;
    return name;
}

QStringList FleetStore::unitsWithDays(const QString &site) const
{
    QStringList units;
    const auto found = m_sites.constFind(site);
    if (found != m_sites.constEnd())
        for (auto it = found->units.cbegin(); it != found->units.cend(); ++it)
            if (!it->day.isEmpty())
                units.append(it.key());
    return units;
}

QJsonObject FleetStore::dayJson(const QString &site, const QString &unit) const
{
    const auto found = m_sites.constFind(site);
    if (found == m_sites.constEnd())
        return {};
    return QJsonDocument::fromJson(found->units.value(unit).day).object();
}

// Sets the flag both ways: a site that is offline or unconfirmed loses an expectation left from an
// earlier round. The statuses come in after this, and expired() then collects the sites still
// open.
void FleetStore::expect()
{
    for (Site &s : m_sites)
        s.expected = s.confirmed && s.status == u"online";
}

QStringList FleetStore::expired()
{
    QStringList names;
    for (auto it = m_sites.begin(); it != m_sites.end(); ++it) {
        if (!it->expected)
            continue;
        // Taken back, so a second call without a new expect() names nobody.
        it->expected = false;
        it->status = QStringLiteral("offline");
        names.append(it.key());
    }
    return names;
}

QJsonObject FleetStore::saved() const
{
    QJsonObject sites;
    for (auto it = m_sites.cbegin(); it != m_sites.cend(); ++it) {
        if (!it->confirmed)
            continue;
        QJsonObject units;
        // The memories are wrapped in an object because restore() passes them through
        // checkedMemories(), which wants that form. Days are not saved: a restored unit has none
        // until one arrives.
        for (auto unit = it->units.cbegin(); unit != it->units.cend(); ++unit)
            units.insert(unit.key(),
                         QJsonObject{{"state", unit->state},
                                     {"memories", QJsonObject{{"memories", unit->memories}}}});
        sites.insert(it.key(), units);
    }
    return sites;
}

void FleetStore::restore(const QJsonObject &saved)
{
    for (auto it = saved.constBegin(); it != saved.constEnd(); ++it) {
        const QByteArray root = QByteArray(TopicRoot) + '/' + it.key().toUtf8() + '/';
        // A site that finds no room has to be skipped here, since m_sites[...] below would add it
        // past MaxSites.
        if (takeStatus(it.key(), "offline").isEmpty() && !m_sites.contains(it.key()))
            continue;
        m_sites[it.key()].confirmed = true;
        const QJsonObject units = it.value().toObject();
        for (auto unit = units.constBegin(); unit != units.constEnd(); ++unit) {
            const QJsonObject kept = unit.value().toObject();
            const QByteArray level = root + unit.key().toUtf8() + '/';
            take(level + "state", QJsonDocument(kept["state"].toObject()).toJson());
            take(level + "memories", QJsonDocument(kept["memories"].toObject()).toJson());
        }
    }
}

// Only a named bad value of keying or on_air raises the alarm, so null or "unknown" there stays
// quiet. The connection works the other way round: anything but "connected" counts, "unknown"
// included.
bool FleetStore::alarmed(const QString &status, const QJsonObject &state)
{
    const QString keying = state["keying"].toString();
    return status != u"online" || keying == u"silent" || keying == u"away" ||
           state["on_air"].toString() == u"unheard" ||
           state["connection"].toString() != u"connected";
}

QJsonObject FleetStore::siteJson(const QString &name, bool withDays) const
{
    const auto found = m_sites.constFind(name);
    if (found == m_sites.constEnd() || !found->confirmed)
        return {};
    QList<QJsonObject> units;
    bool alarm = found->status != u"online";
    for (auto it = found->units.cbegin(); it != found->units.cend(); ++it) {
        if (it->state.isEmpty())
            continue; // memories without a state: not shown until the state comes
        QJsonObject unit = it->state;
        unit.insert("unit", it.key());
        unit.insert("alarm", alarmed(found->status, it->state));
        unit.insert("memories", it->memories);
        if (withDays)
            unit.insert("day", it->day.isEmpty()
                                   ? QJsonValue()
                                   : QJsonValue(QJsonDocument::fromJson(it->day).object()));
        alarm = alarm || unit["alarm"].toBool();
        units.append(unit);
    }
    // The units come out of the QMap in order of their names, and the stable sort keeps that order
    // within each group: a fine, b and c in alarm gives b, c, a.
    std::stable_sort(units.begin(), units.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a["alarm"].toBool() > b["alarm"].toBool();
    });
    QJsonArray list;
    for (const QJsonObject &unit : units)
        list.append(unit);
    return {{"name", name}, {"status", found->status}, {"alarm", alarm}, {"units", list}};
}

QJsonArray FleetStore::sitesJson() const
{
    QList<QJsonObject> sites;
    // siteJson() gives an empty object for an unconfirmed site, which would end up in the list
    // without this check.
    for (auto it = m_sites.cbegin(); it != m_sites.cend(); ++it)
        if (it->confirmed)
            sites.append(siteJson(it.key(), true));
    std::stable_sort(sites.begin(), sites.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a["alarm"].toBool() > b["alarm"].toBool();
    });
    QJsonArray list;
    for (const QJsonObject &site : sites)
        list.append(site);
    return list;
}

} // namespace vesk::fleet
