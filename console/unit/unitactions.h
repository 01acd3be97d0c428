// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwareupdate.h"
#include "protocol/memoryfile.h"
#include "unit/unitexchange.h"

#include <optional>

namespace vesk {

// The unit's memories and parameters over an exchange with it, read and stored with the
// commands of the main window's Save and the configuration window's Save. Each throws
// UnitFailure: the exchange's own for a missing reply, Refused for a unit that did not take what
// was stored. Over a connection they run inside one of its actions; the window runs them over
// its command link (LinkExchange).

inline constexpr int UnitMemoryCount = 4;

// The text and repeat interval of memory slot (1 to 4).
MemorySnapshot::Memory fetchUnitMemory(UnitExchange &unit, int slot);

// The unit's identity, its four memories and its parameters: what "memory export" writes.
MemorySnapshot fetchUnitSnapshot(UnitExchange &unit);

// Stores the four memories, then the tone.
void storeUnitMemories(UnitExchange &unit, const MemorySnapshot &snapshot);

// Stores one memory and reads it back; a difference is Refused.
void storeUnitMemory(UnitExchange &unit, int slot, const MemorySnapshot::Memory &memory);

// Stores text in memory slot with repeat, or, without one, with the interval the memory has
// (the window's default of 5 when that is none the window would send), and reads it back; a
// difference is Refused. What was stored.
MemorySnapshot::Memory setUnitMemory(UnitExchange &unit, int slot, const QString &text,
                                     std::optional<int> repeat);

// Reads memory slot back; a difference from expected is Refused.
void verifyUnitMemory(UnitExchange &unit, int slot, const MemorySnapshot::Memory &expected);

// Has the unit key memory slot now ("P"), its text and the speed asked first: what it keys, at
// the speed it keys at (the window's default when the unit reports none it would send).
struct UnitKeying {
    QString text;
    double speed = 0;
    double tone = 0; // a send's only
};
UnitKeying playUnitMemory(UnitExchange &unit, int slot);

// Has the unit send text now ("F", then "R"), at speed and tone, each the unit's own (as the
// window shows it) when not given: what was sent.
UnitKeying sendUnitText(UnitExchange &unit, const QString &text, std::optional<double> speed,
                        std::optional<double> tone);

// Asks for the settings the configuration window shows: output mode, tone, knob direction.
void readUnitSettings(UnitExchange &unit);

// Output mode and knob direction go together, as the configuration window's Save sends them
// ("H", "G", "Q"); the tone on its own ("F"). Then all are read back; a difference is Refused.
struct UnitSettings {
    std::optional<int> outputMode;
    std::optional<bool> reverse;
    std::optional<double> tone;
};
void changeUnitSettings(UnitExchange &unit, const UnitSettings &change);
// Reads the parameters back; a value of change that the unit does not report is Refused.
void verifyUnitSettings(UnitExchange &unit, const UnitSettings &change);

// Stores a whole memory file: memories, tone, then output mode and direction, all read back.
void importUnitSnapshot(UnitExchange &unit, const MemorySnapshot &snapshot);

// The firmware procedure's reader and writer of the memories, for every front end.
class UnitMemoryKeeper : public MemoryKeeper {
public:
    explicit UnitMemoryKeeper(UnitExchange &unit) : m_unit(unit) {}
    bool read(MemorySnapshot *out, QString *why) override;
    // Stores the four memories and the tone, then reads the memories back.
    bool restore(const MemorySnapshot &snapshot, QString *why) override;

private:
    UnitExchange &m_unit;
};

} // namespace vesk
