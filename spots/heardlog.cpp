// SPDX-License-Identifier: GPL-3.0-or-later
#include "heardlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vesk::spots {

namespace {

QList<QByteArray> fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n');
}

} // namespace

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
    const QJsonObject object = QJsonDocument::fromJson(line.toByteArray()).object();
    const QDateTime time =
        QDateTime::fromString(object.value("time").toString(), Qt::ISODateWithMs);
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

HeardLog::HeardLog(QString path, qint64 maxBytes) : m_path(std::move(path)), m_maxBytes(maxBytes) {}

bool HeardLog::append(const HeardEntry &entry)
{
    QByteArray line = heardEntryLine(entry) + '\n';
    if (!rotate(line.size()))
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        m_error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    // A line cut short by a power loss is ended first, so that it costs that entry alone.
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

bool HeardLog::rotate(qint64 adding)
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

QList<HeardEntry> HeardLog::entries(const QDateTime &since, int max, bool *more) const
{
    max = std::clamp(max, 0, MaxRead);
    QList<HeardEntry> found;
    bool left = false;
    for (const QString &path : {m_path + QStringLiteral(".1"), m_path}) {
        for (const QByteArray &line : fileLines(path)) {
            if (left)
                break;
            const std::optional<HeardEntry> entry = heardEntryFromLine(line);
            if (!entry || (since.isValid() && entry->time <= since))
                continue;
            if (found.size() >= max)
                left = true;
            else
                found.append(*entry);
        }
    }
    if (more)
        *more = left;
    return found;
}

std::optional<HeardEntry> HeardLog::last() const
{
    for (const QString &path : {m_path, m_path + QStringLiteral(".1")}) {
        const QList<QByteArray> lines = fileLines(path);
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (const std::optional<HeardEntry> entry = heardEntryFromLine(*it))
                return entry;
    }
    return std::nullopt;
}

} // namespace vesk::spots
