// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>

namespace vesk {

// A log of lines in a file of its own, each appended and flushed as it comes, so that a restart
// loses none. Before a line would take the file past maxBytes the file becomes "<path>.1",
// replacing the older one: the log never holds more than twice maxBytes, and the newest lines
// are kept. A line cut short by a power loss is ended before the next one is written, so that
// it costs that line alone. What a line means is the caller's: it reads each one and skips
// those it cannot.
class LineLog {
public:
    LineLog(QString path, qint64 maxBytes);

    QString path() const { return m_path; }
    // Appends line (without line end); false with error() when the file could not be written.
    bool append(QByteArray line);
    QString error() const { return m_error; }

    // How a caller reads its lines: the entry of a line, nothing for a line that is not one; and
    // which entries it wants (every one when taken is empty).
    template <typename Entry> using Read = std::function<std::optional<Entry>(QByteArrayView)>;
    template <typename Entry> using Taken = std::function<bool(const Entry &)>;

    // The entries taken, oldest first, at most max; more tells whether one more was left for
    // another read.
    template <typename Entry>
    QList<Entry> oldest(const Read<Entry> &read, const Taken<Entry> &taken, int max,
                        bool *more = nullptr) const;
    // The newest entry taken.
    template <typename Entry>
    std::optional<Entry> newest(const Read<Entry> &read, const Taken<Entry> &taken = {}) const;

private:
    bool rotate(qint64 adding);
    // Hand the lines to visit, oldest or newest first, until visit returns false.
    void visitOldestFirst(const std::function<bool(QByteArrayView)> &visit) const;
    void visitNewestFirst(const std::function<bool(QByteArrayView)> &visit) const;
    QString olderPath() const { return m_path + QStringLiteral(".1"); }

    QString m_path;
    qint64 m_maxBytes;
    QString m_error;
};

template <typename Entry>
QList<Entry> LineLog::oldest(const Read<Entry> &read, const Taken<Entry> &taken, int max,
                             bool *more) const
{
    max = std::max(max, 0);
    QList<Entry> found;
    bool left = false;
    visitOldestFirst([&](QByteArrayView line) {
        std::optional<Entry> entry = read(line);
        if (!entry || (taken && !taken(*entry)))
            return true;
        if (found.size() >= max) {
            left = true;
            return false;
        }
        found.append(std::move(*entry));
        return true;
    });
    if (more)
        *more = left;
    return found;
}

template <typename Entry>
std::optional<Entry> LineLog::newest(const Read<Entry> &read, const Taken<Entry> &taken) const
{
    std::optional<Entry> found;
    visitNewestFirst([&](QByteArrayView line) {
        found = read(line);
        if (found && taken && !taken(*found))
            found.reset();
        return !found;
    });
    return found;
}

} // namespace vesk
