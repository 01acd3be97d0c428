// SPDX-License-Identifier: GPL-3.0-or-later
#include "beacon.h"

#include "application.h"

#include "protocol/morse.h"

#include <algorithm>

namespace qzsim {

namespace {
// Slot numbers index m_dueUs directly, so the loops below start at 1 and pass over its element 0.
constexpr int FirstSlot = 1;
constexpr int LastSlot = 4;
} // namespace

// The speedup is held at 1 or more because after() divides by it.
Beacon::Beacon(BeaconOptions options, int keyingSpeedup)
    : m_options(options), m_speedup(std::max(1, keyingSpeedup))
{
}

std::optional<qint64> Beacon::after(int slot, qint64 fromUs, const DeviceMemory &memory) const
{
    const DeviceMemory::Slot &s = memory.memories[slot];
    if (!m_options.on || s.repeat <= 0 || vesk::morse::messageUnits(s.text.trimmed()) == 0)
        return std::nullopt;
    // The LL constant makes the product 64-bit. A repeat of 5 s at a speedup of 10 falls due
    // 500,000 us after fromUs.
    return fromUs + s.repeat * 1'000'000LL / m_speedup;
}

void Beacon::powerUp(qint64 nowUs, const DeviceMemory &memory)
{
    m_powered = true;
    m_powerUpUs = nowUs;
    m_phase = Phase::Before;
    for (int slot = FirstSlot; slot <= LastSlot; ++slot)
        m_dueUs[slot] = after(slot, nowUs, memory);
}

void Beacon::stored(int slot, qint64 nowUs, const DeviceMemory &memory)
{
    if (m_powered && slot >= FirstSlot && slot <= LastSlot)
        m_dueUs[slot] = after(slot, nowUs, memory);
}

// Meaningful only when fallSilentAfterMs is 0 or more, which callers check or have established by
// reaching Quiet.
qint64 Beacon::quietFromUs() const
{
    return m_powerUpUs + m_options.fallSilentAfterMs * 1000LL;
}

std::optional<qint64> Beacon::quietUntilUs() const
{
    if (m_options.silentForMs < 0)
        return std::nullopt;
    return quietFromUs() + m_options.silentForMs * 1000LL;
}

void Beacon::enterPhase(qint64 nowUs, const DeviceMemory &memory)
{
    if (m_options.fallSilentAfterMs < 0)
        return;
    // The two steps follow each other, so one late call can pass through both: with 1000 ms and
    // 500 ms, a first call 2 s after power-up goes from Before straight to After.
    if (m_phase == Phase::Before && nowUs >= quietFromUs())
        m_phase = Phase::Quiet;
    const std::optional<qint64> until = quietUntilUs();
    if (m_phase == Phase::Quiet && until && nowUs >= *until) {
        // Back from the quiet spell: the timer starts again as at a power-up.
        m_phase = Phase::After;
        for (int slot = FirstSlot; slot <= LastSlot; ++slot)
            m_dueUs[slot] = after(slot, nowUs, memory);
    }
}

// Reports without clearing: a slot stays due on each call until keyed() or stored() gives it a new
// deadline.
QList<int> Beacon::due(qint64 nowUs, const DeviceMemory &memory)
{
    if (!m_powered)
        return {};
    enterPhase(nowUs, memory);
    if (m_phase == Phase::Quiet)
        return {};
    QList<int> dueSlots;
    for (int slot = FirstSlot; slot <= LastSlot; ++slot)
        if (m_dueUs[slot] && *m_dueUs[slot] <= nowUs)
            dueSlots.append(slot);
    return dueSlots;
}

void Beacon::keyed(int slot, qint64 endUs, const DeviceMemory &memory)
{
    // Counted from the end of the keying, so the full period is the interval plus the keying time.
    m_dueUs[slot] = after(slot, endUs, memory);
}

std::optional<qint64> Beacon::nextDeadline() const
{
    if (!m_powered)
        return std::nullopt;
    if (m_phase == Phase::Quiet)
        return quietUntilUs();
    std::optional<qint64> next;
    for (int slot = FirstSlot; slot <= LastSlot; ++slot)
        if (m_dueUs[slot])
            next = next ? std::min(*next, *m_dueUs[slot]) : *m_dueUs[slot];
    // The start of the quiet spell is a deadline too, even when no memory is waiting.
    if (m_phase == Phase::Before && m_options.fallSilentAfterMs >= 0)
        next = next ? std::min(*next, quietFromUs()) : quietFromUs();
    return next;
}

} // namespace qzsim
