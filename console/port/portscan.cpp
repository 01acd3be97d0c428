// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/portscan.h"

#include "port/comnumbers.h"

namespace vesk {

// Tries ports in turn until identify() accepts one, and words the refusals met on the way.
// scanForUnit() hands the accepted port back still open and closes one that was not accepted
// before it moves on.
QString refusalText(int comPort, const QString &device, int openError, const QString &reason)
{
    // COM3 with a known device reads "COM3 (/dev/ttyUSB0)"; a device without a number, comPort 0,
    // stands alone.
    const QString where = device.isEmpty() ? QStringLiteral("COM%1").arg(comPort)
                          : comPort > 0    ? QStringLiteral("COM%1 (%2)").arg(comPort).arg(device)
                                           : device;
    if (openError == porterror::PortBusy)
        return QStringLiteral("%1: %2; close the program that holds it").arg(where, reason);
    return QStringLiteral("%1: %2").arg(where, reason);
}

ScanOutcome scanForUnit(SerialPort &port, int firstPort, const std::function<bool(int)> &identify,
                        const std::function<bool()> &stopped)
{
    ScanOutcome outcome;
    for (const int comPort : scanOrder(firstPort, LastComPort, port.existingPorts())) {
        if (port.open(comPort)) {
            if (identify(comPort)) {
                outcome.comPort = comPort;
                return outcome;
            }
            port.close();
        } else if (port.openError() == porterror::PortBusy ||
                   port.openError() == porterror::PermissionDenied) {
            outcome.refused.append(refusalText(comPort, port.deviceName(comPort), port.openError(),
                                               port.openErrorText()));
        }
        // Asked only between ports, after the current one is closed. The function may be empty,
        // and calling an empty std::function throws, hence the first test.
        if (stopped && stopped())
            return outcome;
    }
    return outcome;
}

} // namespace vesk
