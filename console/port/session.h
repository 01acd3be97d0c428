// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/serialport.h"
#include "state/sharedstate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QIODevice;

namespace vesk {

// One conversation with the unit over an open port, without windows and without fixed sleeps.
// What arrives is cut into lines and each line is interpreted by the receive handler's rules
// into the session's own SharedState and MainValues. A request that the unit answers ("L",
// "M", "N", "O", "J", "K", "T") waits for its reply, bounded by the reply timeout; after a
// command that has no reply, the next line is written no sooner than the window's pause after
// that command, so the unit is never sent lines faster than the window sends them.
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(SerialPort &port, QObject *parent = nullptr);

    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }
    int replyTimeout() const { return m_replyTimeoutMs; }

    // Every byte in and out is written to trace as "<ms> in|out <hex>  <text>" lines, ms since
    // the session began. The device must stay open for the session's life.
    void setTrace(QIODevice *trace) { m_trace = trace; }

    // After the port opened, before anything else: waits up to ms for the identification line.
    // A line begun before the open is dropped, so that a stray byte from an earlier port cannot
    // join the unit's first line. True once the identification came.
    bool waitForIdentification(int ms);

    // Writes a request that the unit answers and waits for the record of its letter (and slot,
    // for "J" and "K") to arrive after the write. False when none came in time, the write
    // failed or the port was lost.
    bool request(const QByteArray &line);

    // Writes a command that has no reply. False when the write failed or the port was lost.
    bool command(const QByteArray &line);

    // Handles what arrives for up to ms, or until done() holds (checked after each line).
    // ms < 0 waits without bound. True when done() held (or no done was given and the time ran
    // out); false when the port was lost.
    bool listen(int ms, const std::function<bool()> &done = {});

    // Ends the current wait and every later one at once (Ctrl-C).
    void interrupt();
    bool interrupted() const { return m_interrupted; }

    // Waits out the pause after the last command, so that closing the port cuts nothing short.
    void finish();

    // What the unit reported so far.
    const SharedState &state() const { return m_shared; }
    double toneFrequency() const { return m_main.toneFrequency; }
    // A repeat interval as the "#K" record carried it, beyond the 16-bit range of the window.
    std::optional<qint32> slotRepeat(int slot) const;
    bool identified() const { return m_main.deviceFound != 0; }
    // A line was written to the unit (or its write was tried).
    bool sentAnything() const { return m_sentAnything; }
    // Why the port went away; empty while it is there.
    QString lostReason() const { return m_lostReason; }

signals:
    // One line the unit sent, without its line end.
    void lineReceived(const QString &line);
    // One character the unit keyed ("#W" record).
    void keyed(QChar character);

private:
    void arrived();
    void takeLine(const QString &line);
    bool write(const QByteArray &line);
    bool waitUntil(const std::function<bool()> &condition, qint64 ms);
    void trace(const char *direction, const QByteArray &bytes);

    SerialPort &m_port;
    QIODevice *m_trace = nullptr;
    QElapsedTimer m_clock;
    int m_replyTimeoutMs = 2000;
    qint64 m_quietUntilMs = 0;
    QByteArray m_partial;
    bool m_afterCr = false;
    SharedState m_shared;
    MainValues m_main;
    std::array<std::optional<qint32>, SharedState::SlotCount> m_repeats{};
    QString m_lostReason;
    bool m_interrupted = false;
    bool m_sentAnything = false;
    // The reply a request waits for.
    QChar m_awaitedLetter;
    int m_awaitedSlot = -1;
    bool m_answered = false;
    // Raised after each line and when the port is lost, to let a wait test its condition.
    std::function<void()> m_progress;
};

} // namespace vesk
