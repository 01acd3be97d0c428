// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/delay.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace vesk {

// Makes a pause by handling events in a loop until the timer's tick sets m_elapsed to -1.
WaitTimer::WaitTimer(QObject *parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WaitTimer::tick);
}

void WaitTimer::Delay(int ms)
{
    emit waitStarted(ms);
    if (ms <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    m_elapsed = 0;
    m_timer.start(ms);
    while (m_elapsed == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // The timer repeats by default; without this it would go on ticking and isWaiting would stay
    // true.
    m_timer.stop();
}

void WaitTimer::tick()
{
    m_elapsed = -1;
    emit ticked();
}

} // namespace vesk
