// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "unit/keyinglog.h"
#include "unit/keyingrules.h"
#include "unit/unitconnection.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// Watches whether one unit keys as its memories say it should, from what passes on its
// connection: the memories ("#J", "#K"), the speed ("#O") and the echo of each keyed character
// ("#W"). It keeps the unit's keying log (messages split at idle gaps) and its keying state:
//
//                     connected                   no memory repeats
//        Away ---------------------> Keying <--------------------------> Idle
//         ^   <-- lost, firmware --    |  ^      a memory repeats again
//         |                 nothing    |  |  a character keyed
//         |             keyed for the  v  |
//         +-- lost, firmware ------- Silent
//                           silence bound
//
// The bound is silenceBoundMs() of the memories at the unit's speed, or the one set with
// setSilenceAfter(). A newly connected unit has a bound's time before it can count as silent.
//
// The last keyed time and message belong to a serial number: a unit that identifies itself
// with another one than the unit they came from (a unit replaced on the same port) starts from
// the newest log entry of its own serial number, or from nothing.
//
// After every connect the watch reads the four memories with one action of the connection
// ("J" and "K" for slots 1 to 4, after the parameters); until they are read it cannot tell an
// idle unit, and without a bound set it never reports one as silent. Later "#J" and "#K"
// replies (a memory stored and read back) and "#O" replies keep them current.
class KeyingWatch : public QObject {
    Q_OBJECT
public:
    // The time as ms since the epoch (UTC); tests give a clock of their own.
    using Clock = std::function<qint64()>;

    // Watches unit, which outlives the watch. Without a log nothing is kept on disk. The last
    // entry of the log gives the last keyed time and message from before a restart.
    explicit KeyingWatch(UnitConnection &unit, std::unique_ptr<KeyingLog> log = nullptr,
                         QObject *parent = nullptr);
    // The open message is closed into the log.
    ~KeyingWatch() override;

    void setClock(Clock clock);
    // A bound in place of the derived one (nullopt: derived again).
    void setSilenceAfter(std::optional<qint64> ms);
    // Off: no memory read after a connect (the replies that pass by are still taken).
    void setReadsMemories(bool reads) { m_readsMemories = reads; }
    // Queues the read of the four memories (one action of the connection), as after a connect.
    void readMemories();

    KeyingStatus status() const;
    // The four memories were read since the unit last connected.
    bool memoriesKnown() const;
    // The log's entries that started after since; see KeyingLog::entries.
    QList<KeyedEntry> entries(const QDateTime &since, int max = KeyingLog::MaxRead,
                              bool *more = nullptr) const;
    const KeyingLog *log() const { return m_log.get(); }

    // Derives the state now (also done every second and on each event).
    void update();

signals:
    // The state, the message shown, or the bound changed. Not sent for each character:
    // status().lastKeyed moves with every one, and the connection's keyed() tells each.
    void statusChanged(const vesk::KeyingStatus &status);
    // A message closed and was logged.
    void entryLogged(const vesk::KeyedEntry &entry);

private:
    void connected();
    // Takes the last keyed time and message of serial (from the log) when they are another's.
    void followSerial(const QString &serial);
    void keyed(QChar character);
    void lineReceived(const QString &line);
    void closeEntry(std::optional<KeyedEntry> entry);
    qint64 boundMs() const;
    KeyingState derivedState() const;

    UnitConnection &m_unit;
    std::unique_ptr<KeyingLog> m_log;
    Clock m_clock;
    QTimer m_tick;
    KeyingSplitter m_splitter;
    BeaconMemories m_memories;
    std::array<bool, 4> m_textKnown{};
    std::array<bool, 4> m_repeatKnown{};
    int m_speed = 0;
    std::optional<qint64> m_silenceAfterMs;
    bool m_readsMemories = true;
    qint64 m_presentSinceMs = 0;
    std::optional<qint64> m_lastKeyedMs;
    QString m_lastMessage;
    QString m_serial; // whose last keyed time and message these are
    KeyingState m_state = KeyingState::Away;
    qint64 m_stateSinceMs = 0;
    KeyingStatus m_shown; // what statusChanged last told
};

} // namespace vesk
