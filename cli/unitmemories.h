// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli.h"
#include "firmware/firmwareupdate.h"
#include "protocol/memoryfile.h"

namespace vesk::cli {

// The unit's four memories and its parameters over the context's session, as "memory" and
// "firmware" read and store them. A reply missing or a line not written ends the program
// (UnitFailed), as every command does.

inline constexpr int MemoryCount = 4;

// The text and repeat interval of memory slot (1 to 4).
MemorySnapshot::Memory fetchMemory(Context &context, int slot);

// The unit's identity, its four memories and its parameters: what "memory export" writes.
MemorySnapshot fetchSnapshot(Context &context);

// Stores the four memories, then the tone, with the commands of the main window's Save.
void storeMemories(Context &context, const MemorySnapshot &snapshot);

// Reads memory slot back; a difference from expected ends the program (UnitFailed).
void verifyMemory(Context &context, int slot, const MemorySnapshot::Memory &expected);

// The firmware procedure's reader and writer of the memories, over the context's session:
// whichever session is the present one, so that after the port was taken back it is the fresh
// session of the unit that identified itself again. What would end the program becomes the
// reason the keeper gives.
class SessionMemoryKeeper : public MemoryKeeper {
public:
    explicit SessionMemoryKeeper(Context &context) : m_context(context) {}

    bool read(MemorySnapshot *out, QString *why) override;
    // Stores the four memories and the tone, then reads the memories back.
    bool restore(const MemorySnapshot &snapshot, QString *why) override;

private:
    Context &m_context;
};

} // namespace vesk::cli
