// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/keyinglog.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vesk {

namespace {

// Keeps keyed messages as compact JSON lines and reads them back. Each read of the log hands
// keyedEntryFromLine to the line log as its parser, together with a test that picks the entries
// wanted. Times are written and returned in UTC.
QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

QByteArray keyedEntryLine(const KeyedEntry &entry)
{
    return QJsonDocument(QJsonObject{{"start", timeText(entry.start)},
                                     {"ms", entry.durationMs},
                                     {"text", entry.text},
                                     {"serial", entry.serial}})
        .toJson(QJsonDocument::Compact);
}

std::optional<KeyedEntry> keyedEntryFromLine(QByteArrayView line)
{
    // A damaged line parses to a null document, whose object is empty; the missing start then
    // fails the check below.
    const QJsonObject object = QJsonDocument::fromJson(line.toByteArray()).object();
    const QDateTime start =
        QDateTime::fromString(object.value("start").toString(), Qt::ISODateWithMs);
    const QJsonValue ms = object.value("ms");
    // The serial is not required: a line without one gives an entry with an empty serial.
    if (!start.isValid() || !ms.isDouble() || ms.toDouble() < 0 || !object.value("text").isString())
        return std::nullopt;
    return KeyedEntry{start.toUTC(), qint64(ms.toDouble()), object.value("text").toString(),
                      object.value("serial").toString()};
}

KeyingLog::KeyingLog(QString path, qint64 maxBytes) : m_lines(std::move(path), maxBytes) {}

QList<KeyedEntry> KeyingLog::entries(const QDateTime &since, int max, bool *more) const
{
    const auto after = [&since](const KeyedEntry &entry) {
        // Strictly later, so a reader can pass the start of the last entry it got without getting
        // that entry again.
        return !since.isValid() || entry.start > since;
    };
    return m_lines.oldest<KeyedEntry>(keyedEntryFromLine, after, std::clamp(max, 0, MaxRead), more);
}

std::optional<KeyedEntry> KeyingLog::last() const
{
    return newest([](const KeyedEntry &) { return true; });
}

std::optional<KeyedEntry> KeyingLog::lastOf(const QString &serial) const
{
    // Only the stored serial is trimmed, so the one passed in must come without blanks at its
    // ends.
    return newest([&serial](const KeyedEntry &entry) { return entry.serial.trimmed() == serial; });
}

std::optional<KeyedEntry>
KeyingLog::newest(const std::function<bool(const KeyedEntry &)> &taken) const
{
    return m_lines.newest<KeyedEntry>(keyedEntryFromLine, taken);
}

} // namespace vesk
