// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleetstore.h"

#include "keyingday.h"
#include "mqttoptions.h"
#include "topics.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace vesk::fleet {

namespace {

// A text of at most bound characters, without control characters; empty for any other value.
QString boundedText(const QJsonValue &value, int bound)
{
    QString text;
    for (const QChar c : value.toString().left(bound))
        if (!c.isNull() && c.category() != QChar::Other_Control &&
            c.category() != QChar::Other_Format)
            text += c;
    return text;
}

// One of the names, or fallback.
QJsonValue oneOf(const QJsonValue &value, std::initializer_list<const char *> names,
                 const QJsonValue &fallback)
{
    for (const char *name : names)
        if (value.toString() == QLatin1String(name))
            return value;
    return fallback;
}

QJsonValue checkedTime(const QJsonValue &value)
{
    if (!value.isString() || value.toString().size() > 40)
        return QJsonValue::Null;
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.isValid() ? timeJson(time) : QJsonValue::Null;
}

QJsonValue wholeNumber(const QJsonValue &value, int low, int high)
{
    const double number = value.toDouble(NAN);
    if (!std::isfinite(number) || number != std::trunc(number) || number < low || number > high)
        return QJsonValue::Null;
    return int(number);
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

std::optional<QJsonObject> objectOf(const QByteArray &payload)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Whether object has every key of required and no other than those and the optional ones.
bool hasKeys(const QJsonObject &object, std::initializer_list<const char *> required,
             std::initializer_list<const char *> optional = {})
{
    for (const char *key : required)
        if (!object.contains(QLatin1String(key)))
            return false;
    const auto known = [&](const QString &key) {
        const auto is = [&](const char *name) { return key == QLatin1String(name); };
        return std::any_of(required.begin(), required.end(), is) ||
               std::any_of(optional.begin(), optional.end(), is);
    };
    const QStringList keys = object.keys();
    return std::all_of(keys.cbegin(), keys.cend(), known);
}

constexpr int DayBinS = 1200;
constexpr int DayBins = 24 * 3600 / DayBinS;
constexpr int DayMaxSpotters = 8;
constexpr int DayMaxCount = 1000000;

// A list of a report for each bin of the day, each a whole number of dB or null.
std::optional<QJsonArray> checkedBins(const QJsonValue &value)
{
    const QJsonArray bins = value.toArray();
    if (!value.isArray() || bins.size() != DayBins)
        return std::nullopt;
    for (const QJsonValue &snr : bins)
        if (!snr.isNull() && wholeNumber(snr, -30, 99).isNull())
            return std::nullopt;
    return bins;
}

std::optional<QJsonObject> checkedSpotter(const QJsonValue &value)
{
    const QJsonObject in = value.toObject();
    if (!value.isObject() || !hasKeys(in, {"spotter", "spots", "snr"}) || !in["spotter"].isString())
        return std::nullopt;
    const QString name = boundedText(in["spotter"], 20);
    const QJsonValue spots = wholeNumber(in["spots"], 0, DayMaxCount);
    const std::optional<QJsonArray> snr = checkedBins(in["snr"]);
    if (name.isEmpty() || spots.isNull() || !snr)
        return std::nullopt;
    return QJsonObject{{"spotter", name}, {"spots", spots}, {"snr", *snr}};
}

std::optional<QJsonObject> checkedHeardDay(const QJsonValue &value)
{
    const QJsonObject in = value.toObject();
    if (!value.isObject() || !hasKeys(in, {"bin_s", "spotters", "others", "others_snr"}) ||
        wholeNumber(in["bin_s"], DayBinS, DayBinS).isNull() || !in["spotters"].isArray() ||
        in["spotters"].toArray().size() > DayMaxSpotters)
        return std::nullopt;
    QJsonArray spotters;
    for (const QJsonValue &entry : in["spotters"].toArray()) {
        const std::optional<QJsonObject> spotter = checkedSpotter(entry);
        if (!spotter)
            return std::nullopt;
        spotters.append(*spotter);
    }
    const QJsonValue others = wholeNumber(in["others"], 0, DayMaxCount);
    const std::optional<QJsonArray> othersSnr = checkedBins(in["others_snr"]);
    if (others.isNull() || !othersSnr)
        return std::nullopt;
    return QJsonObject{
        {"bin_s", DayBinS}, {"spotters", spotters}, {"others", others}, {"others_snr", *othersSnr}};
}

// "to" of a day: a time on a whole minute.
QJsonValue wholeMinute(const QJsonValue &value)
{
    const QJsonValue time = checkedTime(value);
    const QDateTime parsed = QDateTime::fromString(time.toString(), Qt::ISODateWithMs);
    if (time.isNull() || parsed.time().second() != 0 || parsed.time().msec() != 0)
        return QJsonValue::Null;
    return time;
}

// "keyed" of a day: the base64 of one bit for each minute of the day.
QJsonValue keyedMinutes(const QJsonValue &value)
{
    if (!value.isString() || value.toString().size() > 4 * KeyingDay::Bytes)
        return QJsonValue::Null;
    const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != KeyingDay::Bytes)
        return QJsonValue::Null;
    return QString::fromLatin1(decoded.decoded.toBase64());
}

} // namespace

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
        if (slot.isNull() || memories.size() >= 4)
            continue;
        memories.append(QJsonObject{{"slot", slot},
                                    {"text", boundedText(entry["text"], 60)},
                                    {"repeat", wholeNumber(entry["repeat"], 0, 65535)}});
    }
    return memories;
}

std::optional<QJsonObject> checkedDay(const QByteArray &payload)
{
    const auto object = payload.size() <= MaxDayPayload ? objectOf(payload) : std::nullopt;
    if (!object || !hasKeys(*object, {"to", "keyed"}, {"silence_s", "heard"}))
        return std::nullopt;
    const QJsonObject &in = *object;
    const QJsonValue to = wholeMinute(in["to"]);
    const QJsonValue keyed = keyedMinutes(in["keyed"]);
    const QJsonValue silence = wholeNumber(in["silence_s"], 1, 7 * 24 * 3600);
    const bool silenceUnknown = in["silence_s"].isNull() || in["silence_s"].isUndefined();
    if (to.isNull() || keyed.isNull() || (silence.isNull() && !silenceUnknown))
        return std::nullopt;
    QJsonObject day{{"to", to}, {"keyed", keyed}, {"silence_s", silence}};
    if (in.contains("heard")) {
        const std::optional<QJsonObject> heard = checkedHeardDay(in["heard"]);
        if (!heard)
            return std::nullopt;
        day.insert("heard", *heard);
    }
    return day;
}

// Forgets the unconfirmed site heard from the longest ago, other than name, while the bounds
// leave no room; false when they still leave none.
bool FleetStore::makeRoom(const QString &name, bool addsUnit)
{
    const auto full = [&] {
        return (!m_sites.contains(name) && m_sites.size() >= MaxSites) ||
               (addsUnit && m_unitCount >= MaxUnitsInAll);
    };
    while (full()) {
        auto oldest = m_sites.end();
        for (auto it = m_sites.begin(); it != m_sites.end(); ++it)
            if (!it->confirmed && it.key() != name &&
                (oldest == m_sites.end() || it->heard < oldest->heard))
                oldest = it;
        if (oldest == m_sites.end())
            return false;
        m_unitCount -= int(oldest->units.size());
        m_sites.erase(oldest);
    }
    return true;
}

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
    s->expected = false;
    return name;
}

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
    if (levels[3] == "state" && payload.isEmpty()) {
        if (!known)
            return {};
        held->units.remove(unit);
        --m_unitCount;
        return name;
    }
    if ((!known && held != m_sites.end() && held->units.size() >= MaxUnits) ||
        (!known && payload.isEmpty()))
        return {};
    Unit changed = known ? held->units.value(unit) : Unit{};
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

QJsonObject FleetStore::dayJson(const QString &site, const QString &unit) const
{
    const auto found = m_sites.constFind(site);
    if (found == m_sites.constEnd())
        return {};
    return QJsonDocument::fromJson(found->units.value(unit).day).object();
}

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
