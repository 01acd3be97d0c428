// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwareupdate.h"
#include "state/sharedstate.h"
#include "windows/commandlink.h"

namespace vesk {

// The window's reader and writer of the unit's memories, over the main window's command link:
// the requests with the pauses slot selection keeps, the replies as the receive handler stores
// them, and the commands of Save to write them back.
class LinkMemoryKeeper : public MemoryKeeper {
public:
    LinkMemoryKeeper(CommandLink &link, SharedState &shared, MainValues &main)
        : m_link(link), m_shared(shared), m_main(main)
    {
    }

    bool read(MemorySnapshot *out, QString *why) override;
    bool restore(const MemorySnapshot &snapshot, QString *why) override;

private:
    bool send(const QByteArray &line, QString *why);

    CommandLink &m_link;
    SharedState &m_shared;
    MainValues &m_main;
};

} // namespace vesk
