// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/linelog.h"
#include "unit/keyingrules.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// One keyed message as a line of the log file: a JSON object without line end,
//   {"start":"2026-05-01T10:00:00.000Z","ms":4200,"text":"VVV DE QZ","serial":"50731"}
QByteArray keyedEntryLine(const KeyedEntry &entry);
// The entry of such a line; nothing for a line that is not one (cut short, damaged).
std::optional<KeyedEntry> keyedEntryFromLine(QByteArrayView line);

// The keying log of one unit in a file of its own, one entry a line, appended and flushed as
// each message closes, so that a restart loses none. Before a line would take the file past
// maxBytes the file becomes "<path>.1", replacing the older one: the log never holds more than
// twice maxBytes, and the newest entries are kept. Lines that do not read as entries are
// skipped, so a write cut short by a power loss costs that entry alone.
class KeyingLog {
public:
    static constexpr qint64 DefaultMaxBytes = 512 * 1024;
    // Entries one read returns at most.
    static constexpr int MaxRead = 1000;

    explicit KeyingLog(QString path, qint64 maxBytes = DefaultMaxBytes);

    QString path() const { return m_lines.path(); }
    // Appends entry; false with error() when the file could not be written.
    bool append(const KeyedEntry &entry) { return m_lines.append(keyedEntryLine(entry)); }
    QString error() const { return m_lines.error(); }

    // The entries that started after since (every entry when since is null), oldest first, at
    // most max (bounded by MaxRead); more tells whether later ones were left for another read.
    QList<KeyedEntry> entries(const QDateTime &since, int max = MaxRead,
                              bool *more = nullptr) const;
    // The newest entry.
    std::optional<KeyedEntry> last() const;
    // The newest entry keyed by the unit of serial number serial.
    std::optional<KeyedEntry> lastOf(const QString &serial) const;

private:
    std::optional<KeyedEntry> newest(const std::function<bool(const KeyedEntry &)> &taken) const;

    LineLog m_lines;
};

} // namespace vesk
