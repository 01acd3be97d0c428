// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyingjson.h"

#include "webapi.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace vesk::web {

// Turns keying data into JSON for three uses: an event to broadcast, an addition to a unit
// summary, and the answer to a log query. The status itself is formatted by keyingJson(), so
// events and summaries show the same keys. keyingLogResponse() checks the whole query before it
// reads the log, and answers 400 at the first item it does not accept.
QJsonObject keyingEvent(int number, const KeyingStatus &status)
{
    QJsonObject event = keyingJson(status);
    event.insert(QStringLiteral("event"), QStringLiteral("keying"));
    event.insert(QStringLiteral("port"), number);
    return event;
}

QJsonObject withKeying(QJsonObject summary, const KeyingWatch *watch)
{
    // A null watch leaves the summary without the key.
    if (watch)
        summary.insert(QStringLiteral("keying"), keyingJson(watch->status()));
    return summary;
}

QJsonObject keyedEntryJson(const KeyedEntry &entry)
{
    return {{"start", keyingTimeJson(entry.start)},
            {"ms", entry.durationMs},
            {"text", entry.text},
            {"serial", entry.serial}};
}

HttpResponse keyingLogResponse(int number, const KeyingWatch &watch, const QByteArray &query)
{
    if (query.size() > 256)
        return errorResponse(400, QStringLiteral("the query is too long"));
    const QUrlQuery items(QString::fromLatin1(query));
    // Stays invalid when since is not given, which asks for the log from its oldest entry. If a
    // key is repeated, its last value counts.
    QDateTime since;
    int limit = KeyingLog::MaxRead;
    for (const auto &[key, value] : items.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("since")) {
            since = QDateTime::fromString(value, Qt::ISODateWithMs);
            // A time without "Z" or an offset parses as local time and is refused, since it would
            // depend on the server's time zone.
            if (!since.isValid() || since.timeSpec() == Qt::LocalTime)
                return errorResponse(400, QStringLiteral("since: give a time as "
                                                         "2026-05-01T10:00:00Z"));
        } else if (key == QLatin1String("limit")) {
            bool ok = false;
            limit = value.toInt(&ok);
            // toInt() also fails on text and on numbers too large for an int, so "abc", "0" and an
            // overflowing value get the same answer.
            if (!ok || limit < 1 || limit > KeyingLog::MaxRead)
                return errorResponse(
                    400, QStringLiteral("limit: a number from 1 to %1").arg(KeyingLog::MaxRead));
        } else {
            return errorResponse(400, QStringLiteral("the log takes since and limit only"));
        }
    }
    // Set by entries() when later entries did not fit in limit.
    bool more = false;
    QJsonArray entries;
    for (const KeyedEntry &entry : watch.entries(since, limit, &more))
        entries.append(keyedEntryJson(entry));
    return jsonResponse(200, QJsonObject{{"port", number}, {"entries", entries}, {"more", more}});
}

} // namespace vesk::web
