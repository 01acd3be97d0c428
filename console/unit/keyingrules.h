// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

namespace vesk {

// Whether a beacon keys as often as its memories say it should.
enum class KeyingState {
    Keying, // it keyed within its bound (or has not been connected that long yet)
    Silent, // nothing keyed for longer than its bound: the beacon has stopped
    Idle,   // no memory is set to repeat: nothing is due
    Away,   // the unit is not on its port (or a firmware run has it)
};

// "keying", "silent", "idle", "away".
QString keyingStateName(KeyingState state);

// One message as the unit keyed it: the characters its "#W" echoes carried, from the first to
// the last before an idle gap.
struct KeyedEntry {
    QDateTime start;       // UTC: when its first character began
    qint64 durationMs = 0; // from start to the echo of its last character
    QString text;          // as keyed, without blanks at either end
    QString serial;        // the serial number of the unit that keyed it
    friend bool operator==(const KeyedEntry &, const KeyedEntry &) = default;
};

// What a unit's keying looks like now.
struct KeyingStatus {
    KeyingState state = KeyingState::Away;
    QDateTime since;           // UTC: when state began
    QDateTime lastKeyed;       // UTC: the last character keyed; null when nothing was ever logged
    QString lastMessage;       // the last message logged
    qint64 silenceAfterMs = 0; // the bound: silent after this long without keying; 0: unknown
    friend bool operator==(const KeyingStatus &, const KeyingStatus &) = default;
};

// --- Pure rules ----------------------------------------------------------------------------

// One memory slot as the unit reported it ("#J" and "#K").
struct BeaconMemory {
    QString text;
    int repeat = 0; // seconds
};
using BeaconMemories = std::array<BeaconMemory, 4>; // slots 1 to 4

// A memory repeats when it holds something the keyer can key other than blanks and its interval
// is above 0.
bool repeats(const BeaconMemory &memory);

// The keyer's unit at speed wpm, in ms; a speed the unit has not reported (0 or less) counts as
// the window's substitute speed 5, the slowest a send goes out at.
double unitMs(int wpm);

// How long a beacon with these memories may go without keying before it counts as silent: the
// longest repeat interval, plus the longest message at speed, plus a margin of 10 s and a tenth
// of the two (the echo's way through the port and a busy keyer). 0 when no memory repeats.
qint64 silenceBoundMs(const BeaconMemories &memories, int wpm);

// The facts the state is derived from. Times are ms on one clock (ms since the epoch, UTC).
struct KeyingFacts {
    bool present = false;              // the unit is connected
    std::optional<bool> anyRepeating;  // some memory repeats; nullopt while not read yet
    qint64 boundMs = 0;                // the silence bound in force; 0: none known
    std::optional<qint64> lastKeyedMs; // the last character keyed
    qint64 presentSinceMs = 0;         // when the unit was last connected
};

// Away when not present; idle when no memory repeats; silent once neither a character nor the
// connection is more recent than the bound; keying otherwise (also while no bound is known).
KeyingState keyingState(const KeyingFacts &facts, qint64 nowMs);

// A pause between two echoes longer than this ends a message: longer than the longest pause
// inside one (a 19-unit character after its 3-unit gap) at speed, and never below IdleGapFloorMs
// for the way the echoes take through the port and the event loop.
inline constexpr qint64 IdleGapFloorMs = 1500;
inline constexpr int IdleGapUnits = 30;
qint64 idleGapMs(int wpm);

// Cuts the echoed characters into messages at idle gaps. A message is also closed when it
// reaches MaxEntryChars, so that a keyer that never pauses cannot grow one without bound.
class KeyingSplitter {
public:
    static constexpr int MaxEntryChars = 512;

    // A message is open: a character came and no gap has closed it yet.
    bool open() const { return m_count > 0; }
    QString openText() const { return m_text; }

    // Character c echoed at atMs, keyed at wpm (for the start of a message: the echo comes at
    // the end of its character). Returns the message that a gap before it, or the length
    // bound, closed.
    std::optional<KeyedEntry> add(QChar c, qint64 atMs, int wpm, const QString &serial);
    // Closes the open message when nowMs lies more than the idle gap after its last echo.
    std::optional<KeyedEntry> idle(qint64 nowMs);
    // Closes the open message now (the unit went away, the program ends).
    std::optional<KeyedEntry> close();

private:
    QString m_text;
    QString m_serial;
    int m_count = 0;
    qint64 m_startMs = 0;
    qint64 m_lastMs = 0;
    qint64 m_gapMs = IdleGapFloorMs;
};

} // namespace vesk

Q_DECLARE_METATYPE(vesk::KeyingStatus)
Q_DECLARE_METATYPE(vesk::KeyedEntry)
