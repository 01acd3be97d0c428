// SPDX-License-Identifier: GPL-3.0-or-later
#include "unitmemories.h"

#include "protocol/commands.h"

namespace vesk::cli {

MemorySnapshot::Memory fetchMemory(Context &context, int slot)
{
    // Both requests go out before anything is read, because the values returned below come from
    // the session that holds the replies.
    context.ask(command::slotText(slot));
    context.ask(command::slotRepeat(slot));
    const auto repeat = context.session().slotRepeat(slot);
    // An empty optional means that the reply carried no interval; it must be caught before *repeat
    // is read.
    if (!repeat)
        fail(exitcode::UnitFailed,
             QStringLiteral("the unit answered \"K%1\" with no repeat interval").arg(slot));
    // The session's slotText is indexed by the slot number itself, 1 to 4, unlike the snapshot's
    // array, which starts at 0.
    return {context.session().state().slotText[slot], *repeat};
}

MemorySnapshot fetchSnapshot(Context &context)
{
    // Asked first, so that the state copied further down is up to date.
    for (const char letter : {'L', 'M', 'N', 'O'})
        context.ask(command::request(letter));
    MemorySnapshot snapshot;
    // Slot 1 goes to memories[0] and slot 4 to memories[3].
    for (int slot = 1; slot <= MemoryCount; ++slot)
        snapshot.memories[slot - 1] = fetchMemory(context, slot);
    const SharedState &unit = context.session().state();
    snapshot.model = unit.deviceModel;
    snapshot.serial = unit.serialText;
    snapshot.firmware = unit.firmwareVersion;
    snapshot.tone = context.session().toneFrequency();
    snapshot.speed = unit.speed;
    snapshot.outputMode = unit.outputMode;
    // The state holds a number; any value but 0 counts as reversed.
    snapshot.reverse = unit.speedReverse != 0;
    return snapshot;
}

void storeMemories(Context &context, const MemorySnapshot &snapshot)
{
    for (int slot = 1; slot <= MemoryCount; ++slot) {
        const MemorySnapshot::Memory &memory = snapshot.memories[slot - 1];
        context.tell(command::storeSlot(slot, memory.repeat, memory.text));
    }
    // Of the snapshot's parameters only the tone is sent; speed, output mode and reverse are not.
    context.tell(command::toneFrequency(snapshot.tone));
}

// A difference means the unit did not take what was stored.
void verifyMemory(Context &context, int slot, const MemorySnapshot::Memory &expected)
{
    // Asks the unit again through fetchMemory, so the comparison is with its reply and not with
    // what was sent.
    const MemorySnapshot::Memory stored = fetchMemory(context, slot);
    if (stored == expected)
        return;
    fail(exitcode::UnitFailed, QStringLiteral("the unit did not store memory %1: it holds "
                                              "repeat %2 text %3, not repeat %4 text %5")
                                   .arg(slot)
                                   .arg(stored.repeat)
                                   .arg(quotedMemoryText(stored.text))
                                   .arg(expected.repeat)
                                   .arg(quotedMemoryText(expected.text)));
}

// *out is assigned only once fetchSnapshot has returned, so a failure leaves it as it was and sets
// *why.
bool SessionMemoryKeeper::read(MemorySnapshot *out, QString *why)
{
    try {
        *out = fetchSnapshot(m_context);
        return true;
    } catch (const Failure &failure) {
        *why = failure.message;
        return false;
    }
}

// Stores everything before the first read-back. It stops at the first failure and undoes nothing:
// if storing slot 3 fails, slots 1 and 2 have already been sent.
bool SessionMemoryKeeper::restore(const MemorySnapshot &snapshot, QString *why)
{
    try {
        storeMemories(m_context, snapshot);
        for (int slot = 1; slot <= MemoryCount; ++slot)
            verifyMemory(m_context, slot, snapshot.memories[slot - 1]);
        return true;
    } catch (const Failure &failure) {
        *why = failure.message;
        return false;
    }
}

} // namespace vesk::cli
