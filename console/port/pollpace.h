// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace vesk {

// How often a port that is polled looks at its driver's queue. Quick while the line is busy (a
// request waits for its reply, the unit keys its echo), slow once it has been quiet a while: an
// idle unit then costs a few wake-ups a second instead of one every few milliseconds. At 19200
// baud the slow interval brings about a hundred characters at a time, far below any driver's
// queue; only the first character after a quiet spell waits up to that interval.
//
// Qt on Windows runs an interval of 20 ms or less on a multimedia timer (timeSetEvent, 1 ms
// resolution), which also raises the resolution of the whole system's clock while it runs; a
// longer one is an ordinary, coalescable window timer on the system's tick (15.6 ms).
class PollPace {
public:
    static constexpr int BusyMs = 5;
    static constexpr int IdleMs = 50;
    // Quiet this long after the last character in or out: the line is idle.
    static constexpr int QuietAfterMs = 1000;

    // Characters arrived or were written at nowMs (the port was opened counts too).
    void active(qint64 nowMs) { m_lastActiveMs = nowMs; }
    // The interval for the next look, at nowMs.
    int intervalAt(qint64 nowMs) const
    {
        return nowMs - m_lastActiveMs < QuietAfterMs ? BusyMs : IdleMs;
    }

private:
    qint64 m_lastActiveMs = 0;
};

} // namespace vesk
