// SPDX-License-Identifier: GPL-3.0-or-later
#include "actiongate.h"

namespace vesk::web {

void ActionGate::submit(Start start)
{
    if (m_long) {
        m_held.push_back(std::move(start));
        return;
    }
    start();
}

bool ActionGate::submitLong(Start start)
{
    if (m_long || m_longRunning)
        return false;
    m_long = std::move(start);
    startLong();
    return true;
}

void ActionGate::finished()
{
    startLong();
}

void ActionGate::startLong()
{
    if (!m_long || !m_unitsIdle())
        return;
    const Start start = std::move(*m_long);
    m_long.reset();
    m_longRunning = true;
    start();
    // Queued after the long action, so it is the first to run.
    std::deque<Start> held;
    held.swap(m_held);
    for (const Start &next : held)
        next();
}

} // namespace vesk::web
