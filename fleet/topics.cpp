// SPDX-License-Identifier: GPL-3.0-or-later
#include "topics.h"

#include "mqttoptions.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk::fleet {

namespace {

// Builds the topic names and JSON payloads a site publishes for its units. The functions keep no
// state: each payload function turns its arguments into a JSON object and ends in compact(), which
// gives the bytes on one line without padding. timeJson() also serves the stored unit list, so a
// change to its format affects that file too.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray siteTopic(const QString &site, const char *leaf)
{
    return QByteArray(TopicRoot) + '/' + site.toUtf8() + '/' + leaf;
}

QByteArray unitTopic(const QString &site, const QString &unit, const char *leaf)
{
    // The levels are joined unchecked, so each must be a valid single level: a slash inside one
    // would add a level, and an empty unit would leave "//".
    return QByteArray(TopicRoot) + '/' + site.toUtf8() + '/' + unit.toUtf8() + '/' + leaf;
}

QString unitLevel(const QString &serial)
{
    return unitLevelOf(serial);
}

QJsonValue timeJson(const QDateTime &time)
{
    // Null rather than an omitted key, so readers find the field in every payload.
    if (!time.isValid())
        return QJsonValue::Null;
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QByteArray statePayload(const UnitReport &unit)
{
    QJsonObject state = unit.extra;
    const QJsonObject own{
        {"port", unit.port},
        {"number", unit.number},
        {"model", unit.model},
        {"serial", unit.serial},
        {"firmware", unit.firmware},
        {"connection", unit.connection},
        {"since", timeJson(unit.since)},
        {"keying", unit.keying.isEmpty() ? QJsonValue::Null : QJsonValue(unit.keying)},
        {"last_keyed", timeJson(unit.lastKeyed)}};
    // The unit's own fields go in last, so a key in extra such as "port" cannot override them.
    for (auto it = own.begin(); it != own.end(); ++it)
        state.insert(it.key(), it.value());
    return compact(state);
}

QByteArray memoriesPayload(const QList<MemoryReport> &memories)
{
    QJsonArray list;
    for (const MemoryReport &memory : memories)
        list.append(
            QJsonObject{{"slot", memory.slot}, {"text", memory.text}, {"repeat", memory.repeat}});
    return compact({{"memories", list}});
}

QByteArray configPayload(int outputMode, bool reverse, double tone)
{
    return compact({{"output_mode", outputMode}, {"reverse", reverse}, {"tone", tone}});
}

QByteArray dayPayload(const DayReport &day)
{
    // Silence is rounded up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 1000 ms
    // gives 1. Zero or less becomes null.
    QJsonObject payload{
        {"to", day.to.toUTC().toString(Qt::ISODate)},
        {"keyed", QString::fromLatin1(day.keyed.toBase64())},
        {"silence_s", day.silenceMs > 0 ? QJsonValue((day.silenceMs + 999) / 1000) : QJsonValue()}};
    if (!day.heard.isEmpty())
        payload.insert("heard", day.heard);
    return compact(payload);
}

QByteArray echoPayload(const QString &text)
{
    return compact({{"text", text}});
}

} // namespace vesk::fleet
