// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/linkmemorykeeper.h"

#include "windows/form1.h"

namespace vesk {

// Runs each memory read or restore over the main window's link, with the window's received signal
// feeding the exchange that waits for replies.
std::unique_ptr<LinkMemoryKeeper> LinkMemoryKeeper::of(Form1 &form1)
{
    auto keeper = std::make_unique<LinkMemoryKeeper>(form1, form1.shared(), form1.mainValues());
    QObject::connect(&form1, &Form1::received, &keeper->exchange(), &LinkExchange::received);
    return keeper;
}

bool LinkMemoryKeeper::read(MemorySnapshot *out, QString *why)
{
    // Held until the return, so it spans every exchange of the read.
    const CommandLink::Operation operation(m_link);
    return m_keeper.read(out, why);
}

bool LinkMemoryKeeper::restore(const MemorySnapshot &snapshot, QString *why)
{
    const CommandLink::Operation operation(m_link);
    return m_keeper.restore(snapshot, why);
}

} // namespace vesk
