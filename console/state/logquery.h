// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace vesk {

// A query of a line log, ?since=TIME&limit=COUNT: since an ISO 8601 time with its offset or "Z"
// (everything kept without it), at most limit (1 to maxRead). error is set, naming the log as
// logName, when the query is not of that form.
struct LogQuery {
    QDateTime since;
    int limit = 0;
    QString error;
};
LogQuery parseLogQuery(const QByteArray &query, int maxRead, const QString &logName);

// Reads a log's entries from since on, page by page: read(since, &more) gives a page, oldest
// first, each of its entries goes to take(), and the next page starts at the time timeOf() gives
// of the last. Stops after maxPages, at the last page, and at a page that does not go on from
// where it began (a log that repeats itself).
template <class Read, class TimeOf, class Take>
void readLogPages(QDateTime since, int maxPages, Read read, TimeOf timeOf, Take take)
{
    for (int page = 0; page < maxPages; ++page) {
        bool more = false;
        const auto entries = read(since, &more);
        for (const auto &entry : entries)
            take(entry);
        if (!more || entries.isEmpty() || timeOf(entries.last()) <= since)
            return;
        since = timeOf(entries.last());
    }
}

} // namespace vesk
