// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "unit/unitconnection.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace vesk {

// Every unit from COM firstPort up to COM 64 and on the existing ports above, with the scan rules
// of one pass (scanForUnit): each found unit keeps its port and the conversation the scan began,
// and the scan goes on after it. makePort gives a fresh, closed port for each pass.
struct UnitScan {
    std::vector<std::unique_ptr<UnitConnection>> units;
    QStringList refused; // busy or forbidden ports
};
UnitScan scanForUnits(const std::function<std::unique_ptr<SerialPort>()> &makePort, int firstPort,
                      int identifyMs);

} // namespace vesk
