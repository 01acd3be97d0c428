// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/linkmemorykeeper.h"

#include "protocol/commands.h"

namespace vesk {

namespace {

// Takes a snapshot of the unit's memories and settings over the command link, and writes the
// memories and the tone back. send() returns no reply: it writes a line and then waits, and read()
// picks the answers out of the shared state afterwards. Both methods stop at the first failed
// line, with the reason in why.
constexpr int MemoryCount = 4;

} // namespace

// Writes one line and keeps the pause its letter asks for.
bool LinkMemoryKeeper::send(const QByteArray &line, QString *why)
{
    if (!m_link.write(line)) {
        *why = QStringLiteral("the device could not be reached.");
        return false;
    }
    // The first letter chooses the pause, so a line must never be empty.
    m_link.Delay(exchangeOf(line.at(0)).pauseMs);
    return true;
}

bool LinkMemoryKeeper::read(MemorySnapshot *out, QString *why)
{
    const CommandLink::Operation operation(m_link);
    for (const char letter : {'L', 'M', 'N'}) {
        if (!send(command::request(letter), why))
            return false;
    }
    for (int slot = 1; slot <= MemoryCount; ++slot) {
        // A memory's interval is never 0: one still 0 afterwards was not reported.
        m_shared.slotRepeat[slot] = 0;
        if (!send(command::slotText(slot), why) || !send(command::slotRepeat(slot), why))
            return false;
        const int repeat = m_shared.slotRepeat[slot];
        if (repeat == 0) {
            *why = QStringLiteral("the device did not report memory %1.").arg(slot);
            return false;
        }
        // Slots count from 1 and the snapshot from 0: slot 4 goes to memories[3].
        out->memories[slot - 1] = {m_shared.slotText[slot], repeat};
    }
    out->model = m_shared.deviceModel;
    out->serial = m_shared.serialText;
    out->firmware = m_shared.firmwareVersion;
    out->tone = m_main.toneFrequency;
    out->speed = m_shared.speed;
    out->outputMode = m_shared.outputMode;
    out->reverse = m_shared.speedReverse != 0;
    return true;
}

bool LinkMemoryKeeper::restore(const MemorySnapshot &snapshot, QString *why)
{
    const CommandLink::Operation operation(m_link);
    for (int slot = 1; slot <= MemoryCount; ++slot) {
        const MemorySnapshot::Memory &memory = snapshot.memories[slot - 1];
        if (!send(command::storeSlot(slot, memory.repeat, memory.text), why))
            return false;
    }
    // The tone goes last, so a failed slot leaves it unsent; slots already written stay written.
    return send(command::toneFrequency(snapshot.tone), why);
}

} // namespace vesk
