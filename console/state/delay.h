// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <QtGlobal>

namespace vesk {

// The timed wait of one window: one wait timer and one completion flag, shared by every wait of
// that window. Delay(ms) clears the flag, restarts the timer with ms and handles events until
// the flag is set. Any handler running during the wait may call Delay again; the inner call
// takes over the timer and the flag, so when it ends the outer wait ends too.
//
// The wait blocks in the event dispatcher (no busy loop) and uses a precise timer, so a pause
// is never shorter than asked.
class WaitTimer : public QObject {
    Q_OBJECT
public:
    explicit WaitTimer(QObject *parent = nullptr);

    // Pauses ms milliseconds while handling every pending window, timer and port event. A pause
    // of 0 or less only handles what is pending and returns.
    void Delay(int ms);

    // The completion flag: 0 while a wait runs, -1 once its tick came.
    qint16 elapsed() const { return m_elapsed; }

    // True between the start and the end of a wait.
    bool isWaiting() const { return m_timer.isActive(); }

signals:
    // Emitted as each call of Delay begins, with the pause it was asked for; lets the order of
    // writes and pauses be followed from outside.
    void waitStarted(int ms);

    // Emitted by every tick of the wait timer (after the flag is set).
    void ticked();

private:
    void tick();

    QTimer m_timer;
    qint16 m_elapsed = 0;
};

} // namespace vesk
