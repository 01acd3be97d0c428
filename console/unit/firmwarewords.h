// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwareupdate.h"

#include <QString>

namespace vesk {

// The words every front end gives the outcome of a firmware call: vesk-cli on standard error,
// vesk-web and MQTT in their "error". Clauses in lower case joined by "; ", as the programs'
// own messages are.
struct FirmwareWording {
    QString model; // the unit's model, as it identified itself before the call
    QString place; // the unit's port, as the front end names it ("COM3", a device path)
    QString done;  // what a success achieved ("FILE is written and verified")
    QString kept;  // where what the user needs afterwards is kept; told once the unit was touched
};

// Why the call did not end as a success with the unit back on its port; empty when it did.
QString firmwareFailureText(const FirmwareOutcome &outcome, const FirmwareWording &words);

// "the unit is not back on PLACE: why" when the call could not take the port back; empty
// otherwise.
QString notBackText(const FirmwareOutcome &outcome, const QString &place);

// A clause as a sentence of its own, for a message box: a capital first, a full stop last.
QString sentence(QString clause);

// After a write that succeeded: what went wrong with the unit's memories, with putBack (how the
// user puts the saved ones back); empty when nothing did.
QString memoryFailureText(const FirmwareOutcome &outcome, const QString &putBack);

// Whether the saved memories were written back: "yes"; "unchanged" when none differed after
// the update (differed: the restore question came); "no" otherwise (declined, or they could
// not be read or written).
QString memoriesRestoredText(const FirmwareOutcome &outcome, bool differed);

// A sentence ("The firmware file ... failed.") as a clause of a message: no full stop, a lower
// case start unless it begins with a name.
QString clause(QString sentence);

} // namespace vesk
