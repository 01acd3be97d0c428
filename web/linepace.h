// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace vesk::web {

// How many log lines of one kind a second may bring: a client that sends thousands of refused
// requests must not fill the journal, nor a pipe the log goes to, so that the server waits on
// its own writes. Lines past the bound are counted, and the first line let through after them
// tells how many were left out.
class LinePace {
public:
    static constexpr int LinesPerSecond = 20;

    // Whether a line at nowMs (a steady clock) is written; false counts it as left out.
    bool take(qint64 nowMs);
    // The lines left out since the last one taken: to be told with the line take() let through,
    // which then clears the count.
    qint64 takeLeftOut();

private:
    qint64 m_second = -1;
    int m_taken = 0;
    qint64 m_leftOut = 0;
};

} // namespace vesk::web
