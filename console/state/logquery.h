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

} // namespace vesk
