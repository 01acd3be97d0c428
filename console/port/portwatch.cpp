// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/portwatch.h"

#include "protocol/replies.h"
#include "state/numeric.h"

namespace vesk {

// Runs the state machine that waits for a lost unit's port, with a single-shot timer spacing the
// looks. wait() arms the timer, lookNow() turns its timeout into look(), and tried() either ends
// the watch or arms the timer again. lost(), tried() and resume() ignore calls that do not fit the
// current state.
PortWatch::PortWatch(QObject *parent) : QObject(parent), m_timer(this)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(PortLookIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PortWatch::lookNow);
}

bool PortWatch::lost(const QString &serialText)
{
    if (m_state != State::Connected)
        return false;
    m_lostSerial = serialText;
    wait();
    return true;
}

void PortWatch::tried(bool ready)
{
    if (m_state != State::Trying)
        return;
    if (ready)
        m_state = State::Connected;
    else
        wait();
}

void PortWatch::suspend()
{
    // A running trial has no timer to stop; its later tried() finds the state Suspended and
    // changes nothing.
    m_timer.stop();
    m_state = State::Suspended;
}

void PortWatch::resume(bool opened)
{
    if (m_state != State::Suspended)
        return;
    if (opened)
        m_state = State::Connected;
    else
        wait();
}

void PortWatch::wait()
{
    m_state = State::Waiting;
    m_timer.start();
}

void PortWatch::lookNow()
{
    if (m_state != State::Waiting)
        return;
    // Set before the signal: a directly connected receiver may call tried() before emit returns,
    // and in Waiting that report would be dropped.
    m_state = State::Trying;
    emit look();
}

QString waitingDeviceLineText(int comPort)
{
    return QStringLiteral("disconnected, waiting for the unit on COM%1").arg(comPort);
}

QString reconnectedDeviceLineText(const SharedState &shared, const QString &lostSerial,
                                  int movedFrom)
{
    // A move is reported first, without comparing serial numbers: lost on COM3 and back on COM5
    // adds " (moved from COM3)".
    if (movedFrom != 0 && movedFrom != shared.comPort)
        return deviceLineText(shared) + QStringLiteral(" (moved from COM") +
               numberText(qint16(movedFrom)) + QStringLiteral(")");
    if (lostSerial.isEmpty() || shared.serialText == lostSerial)
        return deviceLineText(shared);
    return QStringLiteral("Another unit : ") + shared.deviceModel + QStringLiteral(" (S/N ") +
           shared.serialText + QStringLiteral(", was ") + lostSerial +
           QStringLiteral(")     FW : ") + shared.firmwareVersion +
           QStringLiteral("     Port : COM") + numberText(shared.comPort);
}

} // namespace vesk
