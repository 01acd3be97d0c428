// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/linelog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vesk {

namespace {

// The lines of the file at path, oldest first; none when there is no such file.
QList<QByteArray> fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n');
}

} // namespace

LineLog::LineLog(QString path, qint64 maxBytes) : m_path(std::move(path)), m_maxBytes(maxBytes) {}

bool LineLog::append(QByteArray line)
{
    line.append('\n');
    if (!rotate(line.size()))
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        m_error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    // A line cut short (a write that a power loss ended) is ended first, so that it costs that
    // line alone and not this one too.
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
bool LineLog::rotate(qint64 adding)
{
    const QFileInfo info(m_path);
    if (!info.dir().exists() && !QDir().mkpath(info.absolutePath())) {
        m_error = QStringLiteral("%1: cannot create the folder").arg(info.absolutePath());
        return false;
    }
    if (!info.exists() || info.size() == 0 || info.size() + adding <= m_maxBytes)
        return true;
    QFile::remove(olderPath());
    if (!QFile::rename(m_path, olderPath())) {
        m_error = QStringLiteral("%1: cannot rotate the log").arg(m_path);
        return false;
    }
    return true;
}

void LineLog::visitOldestFirst(const std::function<bool(QByteArrayView)> &visit) const
{
    for (const QString &path : {olderPath(), m_path})
        for (const QByteArray &line : fileLines(path))
            if (!visit(line))
                return;
}

void LineLog::visitNewestFirst(const std::function<bool(QByteArrayView)> &visit) const
{
    for (const QString &path : {m_path, olderPath()}) {
        const QList<QByteArray> lines = fileLines(path);
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (!visit(*it))
                return;
    }
}

} // namespace vesk
