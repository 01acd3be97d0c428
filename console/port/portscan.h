// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/serialport.h"
#include "port/session.h"

#include <QString>
#include <QStringList>

namespace vesk {

// Highest COM number the scan tries.
inline constexpr int LastComPort = 64;
// How long a port that opened is waited on for the unit to identify itself.
inline constexpr int IdentificationWaitMs = 3000;

// Why a port could not be used, for the user.
QString refusalText(int comPort, const QString &device, int openError, const QString &reason);

// One pass of the start-up scan without a window: COM firstPort, then upward to LastComPort,
// each opened and waited on up to identifyMs for the identification line. A port that does not
// exist or refuses the line settings is skipped; a busy or forbidden one is skipped and noted;
// an open port where nothing identifies itself is closed. Gives up after one pass.
struct ScanOutcome {
    int comPort = 0;     // the port the unit identified itself on; 0 when none
    QStringList refused; // busy or forbidden ports, one refusalText each
    bool found() const { return comPort != 0; }
};
ScanOutcome scanForUnit(SerialPort &port, Session &session, int firstPort, int identifyMs);

} // namespace vesk
