// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/keyingrules.h"

#include "protocol/morse.h"

#include <algorithm>
#include <cmath>

namespace vesk {

// Turns a beacon's memories, speed and echo times into a silence bound, a keying state and
// finished messages. The bound reaches keyingState() through the facts, and idleGapMs() tells
// KeyingSplitter where to cut. Nothing here reads a clock: the caller passes every time in, so
// they must all come from the same one.
QString keyingStateName(KeyingState state)
{
    switch (state) {
    case KeyingState::Keying:
        return QStringLiteral("keying");
    case KeyingState::Silent:
        return QStringLiteral("silent");
    case KeyingState::Idle:
        return QStringLiteral("idle");
    case KeyingState::Away:
        break;
    }
    return QStringLiteral("away");
}

bool repeats(const BeaconMemory &memory)
{
    return memory.repeat > 0 && morse::messageUnits(memory.text.trimmed().toLatin1()) > 0;
}

double unitMs(int wpm)
{
    return 1200.0 / (wpm > 0 ? wpm : 5);
}

qint64 silenceBoundMs(const BeaconMemories &memories, int wpm)
{
    // The longest interval and the longest message may come from different memories, so the bound
    // covers each memory alone.
    qint64 intervalMs = 0;
    qint64 messageUnits = 0;
    for (const BeaconMemory &memory : memories) {
        if (!repeats(memory))
            continue;
        intervalMs = std::max<qint64>(intervalMs, memory.repeat * 1000LL);
        messageUnits = std::max(messageUnits, morse::messageUnits(memory.text.toLatin1()));
    }
    if (intervalMs == 0)
        return 0;
    // At 12 wpm a unit is 100 ms: a 60 s repeat and 200 units of text give 60000 + 20000 = 80000,
    // and a bound of 80000 + 10000 + 8000 = 98000 ms.
    const qint64 due = intervalMs + std::llround(double(messageUnits) * unitMs(wpm));
    return due + 10'000 + due / 10;
}

KeyingState keyingState(const KeyingFacts &facts, qint64 nowMs)
{
    if (!facts.present)
        return KeyingState::Away;
    // An empty optional does not equal false, so memories not read yet fall through instead of
    // counting as idle.
    if (facts.anyRepeating == false)
        return KeyingState::Idle;
    if (facts.boundMs <= 0)
        return KeyingState::Keying;
    // Without the connect time in the maximum, a unit back after a long absence would be silent at
    // once because of its old last character.
    const qint64 reference =
        std::max(facts.lastKeyedMs.value_or(facts.presentSinceMs), facts.presentSinceMs);
    return nowMs - reference > facts.boundMs ? KeyingState::Silent : KeyingState::Keying;
}

qint64 idleGapMs(int wpm)
{
    return std::max<qint64>(IdleGapFloorMs, std::llround(IdleGapUnits * unitMs(wpm)));
}

std::optional<KeyedEntry> KeyingSplitter::add(QChar c, qint64 atMs, int wpm, const QString &serial)
{
    // The gap is tested before c is added, so c opens the next message rather than extending the
    // one that ended.
    std::optional<KeyedEntry> closed = idle(atMs);
    if (!closed && m_count >= MaxEntryChars)
        closed = close();
    if (m_count == 0) {
        // The echo marks the end of a character, so its length is taken off: 9 units at 12 wpm
        // start 900 ms earlier. A character without units counts as one.
        const qint64 characterMs =
            std::llround(std::max(1, morse::characterUnits(char(c.toLatin1()))) * unitMs(wpm));
        m_startMs = atMs - characterMs;
        m_serial = serial;
        // The speed of the first character fixes the gap for the whole message: 3000 ms at 12 wpm,
        // but the floor of 1500 at 30 wpm, where 30 units last 1200.
        m_gapMs = idleGapMs(wpm);
    }
    m_text += c;
    ++m_count;
    m_lastMs = atMs;
    return closed;
}

std::optional<KeyedEntry> KeyingSplitter::idle(qint64 nowMs)
{
    if (m_count == 0 || nowMs - m_lastMs <= m_gapMs)
        return std::nullopt;
    return close();
}

std::optional<KeyedEntry> KeyingSplitter::close()
{
    if (m_count == 0)
        return std::nullopt;
    KeyedEntry entry{QDateTime::fromMSecsSinceEpoch(m_startMs, Qt::UTC), m_lastMs - m_startMs,
                     m_text.trimmed(), m_serial};
    // Resetting the count is what ends the message; the start, serial and gap left behind are
    // overwritten by the next first character.
    m_text.clear();
    m_count = 0;
    if (entry.text.isEmpty())
        return std::nullopt; // blanks alone are no message
    return entry;
}

} // namespace vesk
