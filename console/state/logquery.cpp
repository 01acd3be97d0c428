// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/logquery.h"

#include <QUrlQuery>

namespace vesk {

// Turns the query of a log request into a time and a limit. It stops at the first wrong item and
// leaves its message in error, while since or limit may still hold the rejected value, so error
// has to be looked at before either is used.
LogQuery parseLogQuery(const QByteArray &query, int maxRead, const QString &logName)
{
    LogQuery parsed;
    parsed.limit = maxRead;
    if (query.size() > 256) {
        parsed.error = QStringLiteral("the query is too long");
        return parsed;
    }
    const QUrlQuery items(QString::fromLatin1(query));
    for (const auto &[key, value] : items.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("since")) {
            parsed.since = QDateTime::fromString(value, Qt::ISODateWithMs);
            // A time written without "Z" or an offset parses as local time; it is refused because
            // its meaning would depend on the machine's time zone.
            if (!parsed.since.isValid() || parsed.since.timeSpec() == Qt::LocalTime)
                parsed.error = QStringLiteral("since: give a time as 2026-05-01T10:00:00Z");
        } else if (key == QLatin1String("limit")) {
            bool ok = false;
            parsed.limit = value.toInt(&ok);
            if (!ok || parsed.limit < 1 || parsed.limit > maxRead)
                parsed.error = QStringLiteral("limit: a number from 1 to %1").arg(maxRead);
        } else {
            parsed.error = QStringLiteral("%1 takes since and limit only").arg(logName);
        }
        if (!parsed.error.isEmpty())
            break;
    }
    return parsed;
}

} // namespace vesk
