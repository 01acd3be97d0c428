// SPDX-License-Identifier: GPL-3.0-or-later
#include "linepace.h"

namespace vesk::web {

bool LinePace::take(qint64 nowMs)
{
    const qint64 second = nowMs / 1000;
    if (second != m_second) {
        m_second = second;
        m_taken = 0;
    }
    if (m_taken >= LinesPerSecond) {
        ++m_leftOut;
        return false;
    }
    ++m_taken;
    return true;
}

qint64 LinePace::takeLeftOut()
{
    const qint64 leftOut = m_leftOut;
    m_leftOut = 0;
    return leftOut;
}

} // namespace vesk::web
