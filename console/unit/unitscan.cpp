// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/unitscan.h"

#include "port/portscan.h"

namespace vesk {

UnitScan scanForUnits(const std::function<std::unique_ptr<SerialPort>()> &makePort, int firstPort,
                      int identifyMs)
{
    UnitScan scan;
    for (int next = firstPort; next <= LastComPort;) {
        std::unique_ptr<SerialPort> port = makePort();
        auto session = std::make_unique<Session>(*port);
        const ScanOutcome outcome = scanForUnit(*port, *session, next, identifyMs);
        scan.refused.append(outcome.refused);
        if (!outcome.found())
            break;
        scan.units.push_back(std::make_unique<UnitConnection>(
            std::move(port), UnitPlace{outcome.comPort, QString()}, std::move(session)));
        next = outcome.comPort + 1;
    }
    return scan;
}

} // namespace vesk
