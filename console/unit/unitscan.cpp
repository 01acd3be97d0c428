// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/unitscan.h"

#include "port/comnumbers.h"
#include "port/portscan.h"

namespace vesk {

// Collects units by repeated scans, each with a new connection that keeps its port: a unit on COM3
// makes the next pass start at COM4, and a pass without a unit ends the search.
UnitScan scanForUnits(const std::function<std::unique_ptr<SerialPort>()> &makePort, int firstPort,
                      int identifyMs)
{
    UnitScan scan;
    for (int next = firstPort; next <= HighestComPort;) {
        auto unit = std::make_unique<UnitConnection>(makePort(), UnitPlace{});
        unit->setIdentifyTimeout(identifyMs);
        const ScanOutcome outcome = unit->scan(next);
        // Added before the exit, so the last pass's refused ports count too.
        scan.refused.append(outcome.refused);
        if (!outcome.found())
            break;
        scan.units.push_back(std::move(unit));
        next = outcome.comPort + 1;
    }
    return scan;
}

} // namespace vesk
