// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwareupdate.h"
#include "protocol/memoryfile.h"
#include "unit/unitconnection.h"

namespace vesk {

// The unit's memories and parameters over a connection, read and stored with the commands of
// the main window's Save and the configuration window's Save. Each throws UnitFailure: the
// connection's own for a missing reply, Refused for a unit that did not take what was stored.
// They run inside an action of the connection.

inline constexpr int UnitMemoryCount = 4;

// The text and repeat interval of memory slot (1 to 4).
MemorySnapshot::Memory fetchUnitMemory(UnitConnection &unit, int slot);

// The unit's identity, its four memories and its parameters: what "memory export" writes.
MemorySnapshot fetchUnitSnapshot(UnitConnection &unit);

// Stores the four memories, then the tone.
void storeUnitMemories(UnitConnection &unit, const MemorySnapshot &snapshot);

// Stores one memory and reads it back; a difference is Refused.
void storeUnitMemory(UnitConnection &unit, int slot, const MemorySnapshot::Memory &memory);

// Reads memory slot back; a difference from expected is Refused.
void verifyUnitMemory(UnitConnection &unit, int slot, const MemorySnapshot::Memory &expected);

// Output mode and knob direction go together, as the configuration window's Save sends them
// ("H", "G", "Q"); the tone on its own ("F"). Then all are read back; a difference is Refused.
struct UnitSettings {
    std::optional<int> outputMode;
    std::optional<bool> reverse;
    std::optional<double> tone;
};
void changeUnitSettings(UnitConnection &unit, const UnitSettings &change);
// Reads the parameters back; a value of change that the unit does not report is Refused.
void verifyUnitSettings(UnitConnection &unit, const UnitSettings &change);

// Stores a whole memory file: memories, tone, then output mode and direction, all read back.
void importUnitSnapshot(UnitConnection &unit, const MemorySnapshot &snapshot);

// The firmware procedure's reader and writer of the memories over the connection.
class UnitMemoryKeeper : public MemoryKeeper {
public:
    explicit UnitMemoryKeeper(UnitConnection &unit) : m_unit(unit) {}
    bool read(MemorySnapshot *out, QString *why) override;
    // Stores the four memories and the tone, then reads the memories back.
    bool restore(const MemorySnapshot &snapshot, QString *why) override;

private:
    UnitConnection &m_unit;
};

} // namespace vesk
