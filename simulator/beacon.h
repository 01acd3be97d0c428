// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include <array>
#include <optional>

namespace qzsim {

struct DeviceMemory;

struct BeaconOptions {
    bool on = false;            // the unit repeats its memories (--beacon)
    int fallSilentAfterMs = -1; // fault: this long after each power-up the repeats stop
    int silentForMs = -1;       // ...and start again this much later (-1: never)
};

// The unit's repeat timer. A memory (1 to 4) repeats when its text holds something to key other
// than blanks and its interval is above 0: it is keyed its interval after the power-up, and again
// its interval after each keying of it ended (a memory that falls due while the keyer is busy waits
// for it). Storing a memory starts its interval again. Intervals run keyingSpeedup times faster, as
// the keying does. Times are microseconds on the simulator's clock; the fault times are real time.
class Beacon {
public:
    Beacon(BeaconOptions options, int keyingSpeedup);

    void powerUp(qint64 nowUs, const DeviceMemory &memory);
    void stored(int slot, qint64 nowUs, const DeviceMemory &memory);

    // The memories due at nowUs, in slot order. The caller keys each and reports its end.
    QList<int> due(qint64 nowUs, const DeviceMemory &memory);
    void keyed(int slot, qint64 endUs, const DeviceMemory &memory);

    std::optional<qint64> nextDeadline() const;

private:
    // The fault runs once a power-up: repeating, quiet, then repeating again or quiet for good.
    enum class Phase { Before, Quiet, After };
    void enterPhase(qint64 nowUs, const DeviceMemory &memory);
    qint64 quietFromUs() const;
    std::optional<qint64> quietUntilUs() const;
    std::optional<qint64> after(int slot, qint64 fromUs, const DeviceMemory &memory) const;

    BeaconOptions m_options;
    int m_speedup;
    bool m_powered = false;
    qint64 m_powerUpUs = 0;
    Phase m_phase = Phase::Before;
    std::array<std::optional<qint64>, 5> m_dueUs{}; // slots 1 to 4
};

} // namespace qzsim
