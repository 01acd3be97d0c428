// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/sharedstate.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

// Why an action on a unit did not happen or did not finish.
struct UnitFailure {
    enum class Kind {
        Away,     // the unit is not on its port (it never came, or it went away)
        Busy,     // the port is handed to the programmer for a firmware run
        NoAnswer, // the unit did not answer a request in time, or a write failed
        Refused,  // the action itself refused to go on (its reason says why)
    };
    Kind kind = Kind::Away;
    QString message;
};

// What the operations on a unit (unitactions.h) say to it and hear from it: a request whose
// reply is waited for, bounded; a command without reply; and what the unit reported. A unit
// connection is one (reply-driven, for vesk-cli, vesk-web and MQTT), the main window's command
// link another (its timed pauses, with the reply waited for beyond them).
class UnitExchange {
public:
    virtual ~UnitExchange() = default;

    // Writes a request the unit answers ("L", "J3") and waits for its reply record. Throws
    // UnitFailure when the line could not be written or no reply came in time.
    virtual void ask(const QByteArray &line) = 0;
    // Writes a command that has no reply ("C", "F", "G"). Throws UnitFailure when it could not
    // be written.
    virtual void tell(const QByteArray &line) = 0;
    // Asks for the parameters: "L", "M", "N", "O".
    virtual void readParameters() = 0;

    // What the unit reported.
    virtual const SharedState &unit() const = 0;
    virtual double toneFrequency() const = 0;
    // The repeat interval the last "#K" record of slot carried; empty when it carried none
    // that the unit can hold.
    virtual std::optional<qint32> slotRepeat(int slot) const = 0;
};

} // namespace vesk
