// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwareupdate.h"
#include "state/sharedstate.h"
#include "unit/unitactions.h"
#include "windows/commandlink.h"
#include "windows/linkexchange.h"

#include <memory>

namespace vesk {

class Form1;

// The window's reader and writer of the unit's memories around a firmware update: the memory
// keeper of vesk-cli and vesk-web (UnitMemoryKeeper: the snapshot, the restore with Save's
// commands and the read-back of what was restored), spoken over the main window's command link
// with the pauses slot selection and Save keep. Each call is one operation of the link.
class LinkMemoryKeeper : public MemoryKeeper {
public:
    LinkMemoryKeeper(CommandLink &link, SharedState &shared, MainValues &main)
        : m_link(link), m_exchange(link, shared, main), m_keeper(m_exchange)
    {
    }

    // The keeper over the main window, told of every read of its receive handler.
    static std::unique_ptr<LinkMemoryKeeper> of(Form1 &form1);

    // The replies the keeper waits for: every read of the receive handler goes here.
    LinkExchange &exchange() { return m_exchange; }

    bool read(MemorySnapshot *out, QString *why) override;
    bool restore(const MemorySnapshot &snapshot, QString *why) override;

private:
    CommandLink &m_link;
    LinkExchange m_exchange;
    UnitMemoryKeeper m_keeper;
};

} // namespace vesk
