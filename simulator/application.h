// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "beacon.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <deque>
#include <optional>

namespace qzsim {

// What the unit keeps across resets (its EEPROM).
struct DeviceMemory {
    struct Slot {
        QByteArray text;
        int repeat = 0; // seconds
    };
    int tone = 800;  // Hz
    int speed = 20;  // words per minute, as the speed knob stands
    int mode = 1;    // output mode 1..5
    int reverse = 0; // speed knob reversed, 0 or 1
    std::array<Slot, 10> memories;

    static DeviceMemory defaults();
};

// One piece of output the unit wants on the line at a given time.
struct Output {
    enum class Kind { Identification, Answer, Echo };
    qint64 atUs = 0;
    Kind kind = Kind::Answer;
    QByteArray bytes;
};

// The unit's application firmware: reads command lines (letter, arguments, CR LF), applies
// them to the memory and answers requests with "#" records. Malformed or unknown lines are
// ignored, as the unit has no way to report them. Keying ("R", "P") produces one "#W" echo
// record per character, at the end of the character, at PARIS timing. As a beacon it also keys
// its memories on its repeat timer (Beacon), at the speed of its knob.
class Application {
public:
    // keyingSpeedup: the keyer runs this many times faster than the speed asked for, so that
    // hours of keying pass in minutes (1: real time).
    explicit Application(DeviceMemory &memory, int keyingSpeedup = 1, BeaconOptions beacon = {})
        : m_memory(memory), m_keyingSpeedup(keyingSpeedup), m_beacon(beacon, keyingSpeedup)
    {
    }

    // Fault: every store ("C", "F", "G", "H") is taken without a word, as any line is, and
    // nothing changes: what is read back is what the unit held before.
    void setIgnoresStores(bool ignores) { m_ignoresStores = ignores; }

    // Forgets a half-received line and stops keying (the unit was reset).
    void reset();
    // The application starts running after a reset: the repeat timer starts.
    void powerUp(qint64 nowUs);

    // Feeds bytes from the line; returns what the unit sends in response.
    QList<Output> receive(const QByteArray &bytes, qint64 nowUs);
    // Keys the memories that fell due; call when nextDeadline() has come.
    QList<Output> advance(qint64 nowUs);
    std::optional<qint64> nextDeadline() const { return m_beacon.nextDeadline(); }

    // Longest command line the unit buffers; longer lines are dropped whole.
    static constexpr int MaxLine = 200;
    // Longest message a slot holds.
    static constexpr int MaxSlotText = 60;
    // Characters the keyer holds waiting to be keyed; text beyond that is not keyed.
    static constexpr int MaxKeyerBacklog = 1024;

private:
    QList<Output> handleLine(const QByteArray &line, qint64 nowUs);
    QList<Output> key(const QByteArray &text, double wpm, qint64 nowUs);

    DeviceMemory &m_memory;
    int m_keyingSpeedup = 1;
    Beacon m_beacon;
    QByteArray m_line;
    bool m_overlong = false;
    bool m_ignoresStores = false;
    qint64 m_keyerFreeAtUs = 0;
    std::deque<qint64> m_pendingEchoes; // due times of echoes not yet due, ascending
};

} // namespace qzsim
