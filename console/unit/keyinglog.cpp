// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/keyinglog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

namespace {

QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// The lines of file, oldest first.
QList<QByteArray> fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n');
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
    const QJsonObject object = QJsonDocument::fromJson(line.toByteArray()).object();
    const QDateTime start =
        QDateTime::fromString(object.value("start").toString(), Qt::ISODateWithMs);
    const QJsonValue ms = object.value("ms");
    if (!start.isValid() || !ms.isDouble() || ms.toDouble() < 0 || !object.value("text").isString())
        return std::nullopt;
    return KeyedEntry{start.toUTC(), qint64(ms.toDouble()), object.value("text").toString(),
                      object.value("serial").toString()};
}

KeyingLog::KeyingLog(QString path, qint64 maxBytes) : m_path(std::move(path)), m_maxBytes(maxBytes)
{
}

bool KeyingLog::append(const KeyedEntry &entry)
{
    QByteArray line = keyedEntryLine(entry) + '\n';
    if (!rotate(line.size()))
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        m_error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    // A line cut short (a write that a power loss ended) is ended first, so that it costs that
    // entry alone and not this one too.
    char lastByte = '\n';
    if (file.size() > 0 && (!file.seek(file.size() - 1) || !file.getChar(&lastByte)))
        lastByte = '\n';
    if (lastByte != '\n')
        line.prepend('\n');
    if (file.write(line) != line.size() || !file.flush()) {
        m_error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    m_error.clear();
    return true;
}

// Makes room for adding bytes: a file that would grow past the bound becomes the older one.
bool KeyingLog::rotate(qint64 adding)
{
    const QFileInfo info(m_path);
    if (!info.dir().exists() && !QDir().mkpath(info.absolutePath())) {
        m_error = QStringLiteral("%1: cannot create the folder").arg(info.absolutePath());
        return false;
    }
    if (!info.exists() || info.size() == 0 || info.size() + adding <= m_maxBytes)
        return true;
    const QString older = m_path + QStringLiteral(".1");
    QFile::remove(older);
    if (!QFile::rename(m_path, older)) {
        m_error = QStringLiteral("%1: cannot rotate the log").arg(m_path);
        return false;
    }
    return true;
}

QList<KeyedEntry> KeyingLog::entries(const QDateTime &since, int max, bool *more) const
{
    max = std::clamp(max, 0, MaxRead);
    QList<KeyedEntry> found;
    bool left = false;
    for (const QString &path : {m_path + QStringLiteral(".1"), m_path}) {
        if (left)
            break;
        for (const QByteArray &line : fileLines(path)) {
            const std::optional<KeyedEntry> entry = keyedEntryFromLine(line);
            if (!entry || (since.isValid() && entry->start <= since))
                continue;
            if (found.size() >= max) {
                left = true;
                break;
            }
            found.append(*entry);
        }
    }
    if (more)
        *more = left;
    return found;
}

std::optional<KeyedEntry> KeyingLog::last() const
{
    return newest([](const KeyedEntry &) { return true; });
}

std::optional<KeyedEntry> KeyingLog::lastOf(const QString &serial) const
{
    return newest([&serial](const KeyedEntry &entry) { return entry.serial.trimmed() == serial; });
}

std::optional<KeyedEntry>
KeyingLog::newest(const std::function<bool(const KeyedEntry &)> &taken) const
{
    for (const QString &path : {m_path, m_path + QStringLiteral(".1")}) {
        const QList<QByteArray> lines = fileLines(path);
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (const std::optional<KeyedEntry> entry = keyedEntryFromLine(*it);
                entry && taken(*entry))
                return entry;
    }
    return std::nullopt;
}

} // namespace vesk
