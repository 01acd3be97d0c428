// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/serialport.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vesk {

// Highest COM number the scan tries.
inline constexpr int LastComPort = 64;
// How long a port that opened is waited on for the unit to identify itself.
inline constexpr int IdentificationWaitMs = 3000;

// Why a port could not be used, for the user.
QString refusalText(int comPort, const QString &device, int openError, const QString &reason);

// One pass of the start-up scan: COM firstPort, then upward to LastComPort, then the existing
// ports above (scanOrder() with the port's existingPorts()), each opened and waited on by
// identify(comPort), which is true once the unit identified itself there. A port that does not
// exist or refuses the line settings is skipped; a busy or forbidden one is skipped and noted; an
// open port where nothing identifies itself is closed. Gives up after one pass, or earlier once
// stopped() holds.
struct ScanOutcome {
    int comPort = 0;     // the port the unit identified itself on; 0 when none
    QStringList refused; // busy or forbidden ports, one refusalText each
    bool found() const { return comPort != 0; }
};
ScanOutcome scanForUnit(SerialPort &port, int firstPort, const std::function<bool(int)> &identify,
                        const std::function<bool()> &stopped = {});

} // namespace vesk
