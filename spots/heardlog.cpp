// SPDX-License-Identifier: GPL-3.0-or-later
#include "heardlog.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vesk::spots {

// Writes heard entries as compact JSON lines and reads them back from the unit's log. HeardLog
// leaves the file to its LineLog and hands it heardEntryFromLine as the parser, both for a page of
// entries and for the last one. The keys written here must stay those read there, or logs already
// kept can no longer be read.
QByteArray heardEntryLine(const HeardEntry &entry)
{
    return QJsonDocument(QJsonObject{{"time", entry.time.toUTC().toString(Qt::ISODateWithMs)},
                                     {"call", entry.call},
                                     {"spotter", entry.spotter},
                                     {"khz", entry.kHz},
                                     {"snr", entry.snrDb},
                                     {"wpm", entry.wpm}})
        .toJson(QJsonDocument::Compact);
}

std::optional<HeardEntry> heardEntryFromLine(QByteArrayView line)
{
    // Text that is no JSON object gives an empty object here, which then fails the time check.
    const QJsonObject object = QJsonDocument::fromJson(line.toByteArray()).object();
    const QDateTime time =
        QDateTime::fromString(object.value("time").toString(), Qt::ISODateWithMs);
    // Time, frequency, report and spotter are required. A line without a call or speed still
    // counts, with an empty call or 0.
    if (!time.isValid() || !object.value("khz").isDouble() || !object.value("snr").isDouble() ||
        !object.value("spotter").isString())
        return std::nullopt;
    return HeardEntry{time.toUTC(),
                      object.value("call").toString(),
                      object.value("spotter").toString(),
                      object.value("khz").toDouble(),
                      object.value("snr").toInt(),
                      object.value("wpm").toInt()};
}

HeardLog::HeardLog(QString path, qint64 maxBytes) : m_lines(std::move(path), maxBytes) {}

QList<HeardEntry> HeardLog::entries(const QDateTime &since, int max, bool *more) const
{
    // Strictly later: an entry at exactly since is left out, so a reader can pass the time of the
    // last entry it has.
    const auto after = [&since](const HeardEntry &entry) {
        return !since.isValid() || entry.time > since;
    };
    // A negative max becomes 0 and a large one MaxRead.
    return m_lines.oldest<HeardEntry>(heardEntryFromLine, after, std::clamp(max, 0, MaxRead), more);
}

std::optional<HeardEntry> HeardLog::last() const
{
    return m_lines.newest<HeardEntry>(heardEntryFromLine);
}

} // namespace vesk::spots
