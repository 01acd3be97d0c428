// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/unitactions.h"

#include "protocol/commands.h"
#include "protocol/inputrules.h"
#include "state/numeric.h"

#include <cmath>

namespace vesk {

namespace {

// Carries out whole operations on a unit by combining single requests and commands of an exchange.
// Requests leave their replies in the exchange's state, from which the values are then read;
// stores are followed by a read back in the functions that promise one. Failures travel as
// UnitFailure exceptions up to the caller, and only UnitMemoryKeeper turns them into a false
// result with a message.
[[noreturn]] void refuse(const QString &message)
{
    throw UnitFailure{UnitFailure::Kind::Refused, message};
}

} // namespace

MemorySnapshot::Memory fetchUnitMemory(UnitExchange &unit, int slot)
{
    unit.ask(command::slotText(slot));
    unit.ask(command::slotRepeat(slot));
    // An empty value means the reply held no interval; it is reported as a failure so that it
    // cannot pass for an interval of 0.
    const auto repeat = unit.slotRepeat(slot);
    if (!repeat)
        throw UnitFailure{
            UnitFailure::Kind::NoAnswer,
            QStringLiteral("the unit answered \"K%1\" with no repeat interval").arg(slot)};
    return {unit.unit().slotText[slot], *repeat};
}

MemorySnapshot fetchUnitSnapshot(UnitExchange &unit)
{
    unit.readParameters();
    MemorySnapshot snapshot;
    // Slots count from 1 and the snapshot's array from 0, so slot 4 lands in memories[3].
    for (int slot = 1; slot <= UnitMemoryCount; ++slot)
        snapshot.memories[slot - 1] = fetchUnitMemory(unit, slot);
    const SharedState &state = unit.unit();
    snapshot.model = state.deviceModel;
    snapshot.serial = state.serialText;
    snapshot.firmware = state.firmwareVersion;
    snapshot.tone = unit.toneFrequency();
    snapshot.speed = state.speed;
    snapshot.outputMode = state.outputMode;
    snapshot.reverse = state.speedReverse != 0;
    return snapshot;
}

void storeUnitMemories(UnitExchange &unit, const MemorySnapshot &snapshot)
{
    // Nothing is read back here; callers that need certainty call verifyUnitMemory() afterwards.
    for (int slot = 1; slot <= UnitMemoryCount; ++slot) {
        const MemorySnapshot::Memory &memory = snapshot.memories[slot - 1];
        unit.tell(command::storeSlot(slot, memory.repeat, memory.text));
    }
    unit.tell(command::toneFrequency(snapshot.tone));
}

void storeUnitMemory(UnitExchange &unit, int slot, const MemorySnapshot::Memory &memory)
{
    unit.tell(command::storeSlot(slot, memory.repeat, memory.text));
    verifyUnitMemory(unit, slot, memory);
}

MemorySnapshot::Memory setUnitMemory(UnitExchange &unit, int slot, const QString &text,
                                     std::optional<int> repeat)
{
    MemorySnapshot::Memory memory{text, repeat.value_or(0)};
    // The 0 set above is only a placeholder, replaced here before anything is sent. A current
    // interval that repeatError() accepts is kept; one it rejects becomes 5.
    if (!repeat) {
        const int current = fetchUnitMemory(unit, slot).repeat;
        memory.repeat = repeatError(current).isEmpty() ? current : 5;
    }
    storeUnitMemory(unit, slot, memory);
    return memory;
}

void verifyUnitMemory(UnitExchange &unit, int slot, const MemorySnapshot::Memory &expected)
{
    const MemorySnapshot::Memory stored = fetchUnitMemory(unit, slot);
    // Text and interval must both match exactly; there is no tolerance as there is for the tone.
    if (stored == expected)
        return;
    refuse(QStringLiteral("the unit did not store memory %1: it holds repeat %2 text %3, not "
                          "repeat %4 text %5")
               .arg(slot)
               .arg(stored.repeat)
               .arg(quotedMemoryText(stored.text))
               .arg(expected.repeat)
               .arg(quotedMemoryText(expected.text)));
}

UnitKeying playUnitMemory(UnitExchange &unit, int slot)
{
    unit.ask(command::slotText(slot));
    unit.ask(command::request('O'));
    // Text and speed are copied before the play command, so the result describes what was read
    // ahead of it. The tone stays 0.
    const UnitKeying keying{unit.unit().slotText[slot], checkedSpeed(unit.unit().speed).value};
    unit.tell(command::playSlot(slot));
    return keying;
}

UnitKeying sendUnitText(UnitExchange &unit, const QString &text, std::optional<double> speed,
                        std::optional<double> tone)
{
    UnitKeying keying{text, speed.value_or(0), tone.value_or(0)};
    // Only a value the caller left out is asked for, and it passes through the same check as the
    // window's before it is used.
    if (!tone) {
        unit.ask(command::request('M'));
        keying.tone = checkedToneFrequency(unit.toneFrequency()).value;
    }
    if (!speed) {
        unit.ask(command::request('O'));
        keying.speed = checkedSpeed(unit.unit().speed).value;
    }
    // The tone goes first because the send command carries the speed but not the tone. It is sent
    // even when it was just read from the unit.
    unit.tell(command::toneFrequency(keying.tone));
    unit.tell(command::sendText(keying.speed, text));
    return keying;
}

void readUnitSettings(UnitExchange &unit)
{
    // The speed, "O", is not asked for here, unlike in readParameters().
    for (const char letter : {'L', 'M', 'N'})
        unit.ask(command::request(letter));
}

void changeUnitSettings(UnitExchange &unit, const UnitSettings &change)
{
    // Both values are sent even if one is given, the other being filled in from the unit's report.
    // Asked only for reverse on, with the unit in mode 3, this sends reverse 1 and mode 3.
    if (change.outputMode || change.reverse) {
        unit.readParameters();
        const SharedState &state = unit.unit();
        const int mode = change.outputMode.value_or(state.outputMode);
        const bool reverse = change.reverse.value_or(state.speedReverse != 0);
        // Checked before the first command, so a refusal here leaves the unit's settings as they
        // were.
        if (!outputModeError(mode).isEmpty())
            refuse(QStringLiteral("the unit reports output mode %1, which is none of 1 to 5: "
                                  "give the output mode too")
                       .arg(mode));
        unit.tell(command::speedReverse(reverse ? 1 : 0));
        unit.tell(command::outputMode(mode));
        unit.tell(command::request('Q'));
    }
    if (change.tone)
        unit.tell(command::toneFrequency(*change.tone));
    // Runs after all the commands, so one read of the parameters covers both the pair and the
    // tone.
    verifyUnitSettings(unit, change);
}

void verifyUnitSettings(UnitExchange &unit, const UnitSettings &change)
{
    unit.readParameters();
    const SharedState &state = unit.unit();
    // A value not given counts as taken. The tone may differ by less than 1: for 700, a report of
    // 700.6 passes and 701 is refused.
    const bool taken = (!change.outputMode || state.outputMode == *change.outputMode) &&
                       (!change.reverse || (state.speedReverse != 0) == *change.reverse) &&
                       (!change.tone || std::abs(unit.toneFrequency() - *change.tone) < 1);
    if (!taken)
        refuse(QStringLiteral("the unit did not take the setting: it reports output mode %1, "
                              "reverse %2, tone %3")
                   .arg(state.outputMode)
                   .arg(state.speedReverse != 0 ? u"on" : u"off")
                   .arg(numberText(unit.toneFrequency())));
}

void importUnitSnapshot(UnitExchange &unit, const MemorySnapshot &snapshot)
{
    // Everything is stored before anything is verified, so a refusal below comes when the unit has
    // already been sent the whole file. The snapshot's speed is neither stored nor compared.
    storeUnitMemories(unit, snapshot);
    unit.tell(command::speedReverse(snapshot.reverse ? 1 : 0));
    unit.tell(command::outputMode(snapshot.outputMode));
    unit.tell(command::request('Q'));
    for (int slot = 1; slot <= UnitMemoryCount; ++slot)
        verifyUnitMemory(unit, slot, snapshot.memories[slot - 1]);
    verifyUnitSettings(unit, {snapshot.outputMode, snapshot.reverse, snapshot.tone});
}

bool UnitMemoryKeeper::read(MemorySnapshot *out, QString *why)
{
    // The snapshot is assigned only once the fetch has succeeded, so on failure out keeps what it
    // held and why gets the message. Exceptions of other types pass through.
    try {
        *out = fetchUnitSnapshot(m_unit);
        return true;
    } catch (const UnitFailure &failure) {
        *why = failure.message;
        return false;
    }
}

bool UnitMemoryKeeper::restore(const MemorySnapshot &snapshot, QString *why)
{
    try {
        // The tone is sent along with the memories, but only the memories are compared, so true
        // says nothing about the tone.
        storeUnitMemories(m_unit, snapshot);
        for (int slot = 1; slot <= UnitMemoryCount; ++slot)
            verifyUnitMemory(m_unit, slot, snapshot.memories[slot - 1]);
        return true;
    } catch (const UnitFailure &failure) {
        *why = failure.message;
        return false;
    }
}

} // namespace vesk
