// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyingday.h"

#include "topics.h"

#include "state/logquery.h"

#include <algorithm>

namespace vesk::fleet {

namespace {

// The minute of ms, also for a time before the epoch.
qint64 minuteOf(qint64 ms)
{
    return ms >= 0 ? ms / KeyingDay::MinuteMs : -((-ms - 1) / KeyingDay::MinuteMs) - 1;
}

int slot(qint64 minute)
{
    const qint64 at = minute % KeyingDay::Minutes;
    return int(at < 0 ? at + KeyingDay::Minutes : at);
}

} // namespace

void KeyingDay::slide(qint64 nowMs)
{
    const qint64 to = minuteOf(nowMs) + 1;
    // The minutes that come into the window share their slots with those that leave it.
    const qint64 moved = std::min<qint64>(std::abs(to - m_toMinute), Minutes);
    const qint64 first = std::min(to, m_toMinute);
    for (qint64 minute = first; minute < first + moved; ++minute)
        m_marks[slot(minute)] = false;
    m_toMinute = to;
}

void KeyingDay::mark(qint64 startMs, qint64 ms)
{
    const qint64 from = std::max(minuteOf(startMs), m_toMinute - Minutes);
    // The span ends as its last millisecond ends: one that ends as a minute begins leaves it.
    const qint64 last = ms > 0 ? startMs + ms - 1 : startMs;
    const qint64 to = std::min(minuteOf(last), m_toMinute - 1);
    for (qint64 minute = from; minute <= to; ++minute)
        m_marks[slot(minute)] = true;
}

void KeyingDay::fill(const Reader &read, const QString &level)
{
    m_marks.fill(false);
    // A message that began up to an hour before the window may reach into it.
    const QDateTime since =
        QDateTime::fromMSecsSinceEpoch(toMs() - (Minutes + 60) * MinuteMs, Qt::UTC);
    readLogPages(
        since, MaxPages, read, [](const KeyedEntry &entry) { return entry.start; },
        [this, &level](const KeyedEntry &entry) {
            if (entry.start.isValid() && unitLevel(entry.serial) == level)
                mark(entry.start.toMSecsSinceEpoch(), entry.durationMs);
        });
}

bool KeyingDay::keyed(int i) const
{
    return i >= 0 && i < Minutes && m_marks[slot(m_toMinute - Minutes + i)];
}

QByteArray KeyingDay::bytes() const
{
    QByteArray bytes(Bytes, '\0');
    for (int i = 0; i < Minutes; ++i)
        if (keyed(i))
            bytes[i / 8] = char(bytes[i / 8] | (1 << (i % 8)));
    return bytes;
}

} // namespace vesk::fleet
