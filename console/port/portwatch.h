// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/sharedstate.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace vesk {

// The least time between two looks at the port of a lost unit: waiting costs next to nothing.
inline constexpr int PortLookIntervalMs = 1000;

// Watches for a lost unit's port to come back. It keeps the state of the link and times the
// looks; the unit's connection applies what it decides: on each look it tries the port and
// reports how the trial ended. The main window shows the texts below.
//
//   Connected --lost()--> Waiting --look()--> Trying --tried(true)--> Connected
//                            ^                  |
//                            +---tried(false)---+
//
// suspend() sets the watch aside while another procedure holds the port closed on purpose;
// resume() says how that ended. One look at a time: no look while a trial runs, and the next
// look comes an interval after the last trial ended.
class PortWatch : public QObject {
    Q_OBJECT
public:
    enum class State { Connected, Waiting, Trying, Suspended };

    explicit PortWatch(QObject *parent = nullptr);

    State state() const { return m_state; }
    // The unit is gone: its port is waited for or being tried.
    bool isLost() const { return m_state == State::Waiting || m_state == State::Trying; }
    // The serial number of the unit last lost ("" when it never identified itself).
    QString lostSerial() const { return m_lostSerial; }

    void setLookInterval(int ms) { m_timer.setInterval(ms); }
    int lookInterval() const { return m_timer.interval(); }
    // A look is due: the watch is waiting and its timer runs.
    bool isLooking() const { return m_timer.isActive(); }

    // The port of the connected unit (serial number serialText) was lost: the watch waits for
    // it. True when this is news to tell; the loss during a trial, or while the port is set
    // aside, is not.
    bool lost(const QString &serialText);

    // The trial that a look began has ended: the unit identified itself and its parameters
    // were read (ready), or not (the port did not open, nothing identified itself in time, or
    // the unit vanished again), and the watch waits on. A report when no trial runs changes
    // nothing.
    void tried(bool ready);

    // Another procedure closes the port on purpose: no looks, and a trial under way is void.
    void suspend();
    // That procedure has opened the port again (opened) or could not: the watch then waits for
    // the unit. Does nothing unless suspended.
    void resume(bool opened);

signals:
    // Time to try the port: open it, wait for the identification, read the parameters, then
    // report with tried().
    void look();

private:
    void wait();
    void lookNow();

    QTimer m_timer;
    State m_state = State::Connected;
    QString m_lostSerial;
};

// The device line while the unit is waited for.
QString waitingDeviceLineText(int comPort);

// The device line once a unit answers again on the port: the unit's own line, and when its
// serial number is not that of the unit lost, a line that says so. movedFrom: the COM number
// the unit was lost on when it came back on another port (shared.comPort), else 0.
QString reconnectedDeviceLineText(const SharedState &shared, const QString &lostSerial,
                                  int movedFrom = 0);

} // namespace vesk
