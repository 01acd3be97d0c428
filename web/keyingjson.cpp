// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyingjson.h"

#include "webapi.h"

#include "state/logquery.h"

#include <QJsonArray>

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
    const LogQuery parsed = parseLogQuery(query, KeyingLog::MaxRead, QStringLiteral("the log"));
    if (!parsed.error.isEmpty())
        return errorResponse(400, parsed.error);
    bool more = false;
    QJsonArray entries;
    for (const KeyedEntry &entry : watch.entries(parsed.since, parsed.limit, &more))
        entries.append(keyedEntryJson(entry));
    return jsonResponse(200, QJsonObject{{"port", number}, {"entries", entries}, {"more", more}});
}

} // namespace vesk::web
