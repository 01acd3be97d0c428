// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace vesk {

// What the firmware procedure needs from whoever holds the unit's port: its periodic work and the
// port itself, given up for the programmer's runs and taken back afterwards. The main window
// implements it (its ticks are the echo box's idle clearing); so do the unit connection and the
// command-line program, which have no ticks, and tests.
class FirmwareHost {
public:
    virtual ~FirmwareHost() = default;

    // The host's periodic work, paused while the port is given up and resumed when it is back.
    virtual void pauseTicks() {}
    virtual void resumeTicks() {}

    // Closes the device port (closing a closed port does nothing).
    virtual void closePort() = 0;

    // Opens the port again with the same port and line settings. False, with a plain reason,
    // when it cannot be opened.
    virtual bool reopenPort(QString *why) = 0;

    // The programmer's port argument for the port in use: "COMn" on Windows, the device that
    // COM n resolves to elsewhere.
    virtual QString programmerPort() const = 0;

    // Whether a unit has identified itself on the port and is connected now. A host that is
    // only ever given an identified unit keeps this answer.
    virtual bool unitIdentified() const { return true; }
};

} // namespace vesk
