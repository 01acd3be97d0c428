// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace vesk {

// Whether the device the programmer was given still exists: the device file elsewhere (a USB
// adapter's node goes away with its plug, a pseudo-terminal's with its master), the DOS device
// name ("COM3") on Windows. Nothing is opened, so a port the programmer holds can be asked about.
bool portPresent(const QString &programmerPort);

} // namespace vesk
