// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "unit/keyingrules.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <functional>

namespace vesk::fleet {

// Which minutes of the last 24 hours a unit keyed in: 1440 marks, one a minute, ending with
// the minute now running. The window's end (to()) is the next whole minute; minute 0 is the
// oldest, 1439 the one now running. slide() moves the window to a time: minutes that leave it
// are forgotten and those that come into it start unmarked, whichever way the clock went, so a
// clock set back by an hour drops the marks of that hour (they lie ahead of the window now),
// and one set back or on by a day or more starts from nothing.
class KeyingDay {
public:
    static constexpr int Minutes = 1440;
    static constexpr int Bytes = Minutes / 8;
    static constexpr qint64 MinuteMs = 60 * 1000;
    // Pages read to fill a day from a log at most.
    static constexpr int MaxPages = 20;

    // The messages of a keying log that started after since, oldest first, one page of them;
    // more tells whether later ones are left for another read.
    using Reader = std::function<QList<KeyedEntry>(const QDateTime &since, bool *more)>;

    explicit KeyingDay(qint64 nowMs = 0) { slide(nowMs); }

    // The window ends with the minute of nowMs.
    void slide(qint64 nowMs);
    // Marks every minute of the window the span [startMs, startMs + ms) touches (a span of no
    // length marks its minute).
    void mark(qint64 startMs, qint64 ms = 0);
    // Forgets every mark and marks the messages read gives from the window's start on, page by
    // page, at most MaxPages of them: those of the unit whose topic level is level (a log may
    // hold those of a unit that was on the port before).
    void fill(const Reader &read, const QString &level);

    // The end of the window, ms since the epoch: a whole minute.
    qint64 toMs() const { return m_toMinute * MinuteMs; }
    // Whether minute i of the window (0 the oldest) is marked.
    bool keyed(int i) const;
    // Minute i of the window as bit i % 8 (from the low end) of byte i / 8.
    QByteArray bytes() const;

private:
    std::array<bool, Minutes> m_marks{}; // by the minute since the epoch, modulo Minutes
    qint64 m_toMinute = 0;               // the minute after the window's last one
};

} // namespace vesk::fleet
