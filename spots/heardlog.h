// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "onair.h"
#include "onairjson.h"
#include "state/linelog.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vesk::spots {

// An entry as a line of the log file, a JSON object without line end:
//   {"time":"2026-05-01T10:00:00.000Z","call":"QZ1XYZ/B","spotter":"KM3T-2","khz":28263.9,
//    "snr":15,"wpm":18}
QByteArray heardEntryLine(const HeardEntry &entry);
// The entry of such a line; nothing for a line that is not one (cut short, damaged).
std::optional<HeardEntry> heardEntryFromLine(QByteArrayView line);

// The heard log of one unit in a file of its own, one spot a line, appended and flushed as each
// comes. Before a line would take the file past maxBytes the file becomes "<path>.1", replacing
// the older one: the log never holds more than twice maxBytes, and the newest entries are kept.
// Lines that do not read as entries are skipped.
class HeardLog {
public:
    static constexpr qint64 DefaultMaxBytes = 512 * 1024;
    static constexpr int MaxRead = MaxHeardRead;

    explicit HeardLog(QString path, qint64 maxBytes = DefaultMaxBytes);

    QString path() const { return m_lines.path(); }
    bool append(const HeardEntry &entry) { return m_lines.append(heardEntryLine(entry)); }
    QString error() const { return m_lines.error(); }

    // The entries after since (every entry when since is null), oldest first, at most max
    // (bounded by MaxRead); more tells whether later ones were left for another read.
    QList<HeardEntry> entries(const QDateTime &since, int max = MaxRead,
                              bool *more = nullptr) const;
    std::optional<HeardEntry> last() const;

private:
    LineLog m_lines;
};

} // namespace vesk::spots
