// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "unit/keyingrules.h"

#include <QMap>
#include <QString>

namespace vesk::spots {

// Where a unit's beacon call came from.
enum class CallSource {
    None,     // neither: spots cannot be matched to the unit
    Option,   // --beacon-call SERIAL=CALL
    Memories, // the word after "DE" in its memories
};
// "none", "option", "memories".
QString callSourceName(CallSource source);

struct BeaconCall {
    QString call; // as written, in capitals; empty with CallSource::None
    CallSource source = CallSource::None;
    friend bool operator==(const BeaconCall &, const BeaconCall &) = default;
};

// The call a beacon keys in its memories: the callsign after the word "DE" (in any case), from
// the first repeating memory that has one, else from the first memory that has one (slots in
// order). "VVV DE QZ1XYZ/B QZ1XYZ/B" gives "QZ1XYZ/B". Empty when none has one.
QString callInMemories(const BeaconMemories &memories);

// The unit's call: the one given for its serial number, else the one in its memories.
BeaconCall beaconCallOf(const QMap<QString, QString> &given, const QString &serial,
                        const BeaconMemories &memories);

// One --beacon-call value, SERIAL=CALL: the serial number as the unit tells it and a callsign.
// Empty when it is one, with serial and call set; else what is wrong.
QString parseBeaconCallOption(const QString &value, QString *serial, QString *call);

} // namespace vesk::spots
