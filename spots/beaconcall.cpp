// SPDX-License-Identifier: GPL-3.0-or-later
#include "beaconcall.h"

#include "spotline.h"

#include <QRegularExpression>

namespace vesk::spots {

// Finds the callsign a unit's beacon keys and keeps with it where it was found. beaconCallOf looks
// up the call given for the serial number first and falls back to callInMemories, which runs
// callAfterDe over the memory texts. parseBeaconCallOption splits and checks one SERIAL=CALL
// value. Finding no call is an ordinary result: an empty string, or a BeaconCall with
// CallSource::None.
QString callSourceName(CallSource source)
{
    switch (source) {
    case CallSource::Option:
        return QStringLiteral("option");
    case CallSource::Memories:
        return QStringLiteral("memories");
    case CallSource::None:
        break;
    }
    return QStringLiteral("none");
}

namespace {

QString callAfterDe(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = text.split(blanks, Qt::SkipEmptyParts);
    // Stopping one word early keeps words[i + 1] in range, so a text that ends in "DE" gives
    // nothing. A "DE" before a word that is no callsign is passed over and the search goes on.
    for (qsizetype i = 0; i + 1 < words.size(); ++i)
        if (words[i].compare(QLatin1String("DE"), Qt::CaseInsensitive) == 0 &&
            isCallsign(words[i + 1]))
            return words[i + 1].toUpper();
    return {};
}

} // namespace

QString callInMemories(const BeaconMemories &memories)
{
    for (const bool repeatingOnly : {true, false})
        for (const BeaconMemory &memory : memories)
            if (!repeatingOnly || repeats(memory))
                if (const QString call = callAfterDe(memory.text); !call.isEmpty())
                    return call;
    return {};
}

BeaconCall beaconCallOf(const QMap<QString, QString> &given, const QString &serial,
                        const BeaconMemories &memories)
{
    // A blank serial number matches no entry, and an empty call in the map counts as not given;
    // both fall through to the memories.
    if (const QString call = given.value(serial.trimmed());
        !serial.trimmed().isEmpty() && !call.isEmpty())
        return {call, CallSource::Option};
    if (const QString call = callInMemories(memories); !call.isEmpty())
        return {call, CallSource::Memories};
    return {};
}

QString parseBeaconCallOption(const QString &value, QString *serial, QString *call)
{
    static const QRegularExpression form(QStringLiteral("^([A-Za-z0-9._-]{1,32})=(.+)$"));
    const auto match = form.match(value);
    // Both outputs are written only after this check, so a refused value leaves them as they were.
    if (!match.hasMatch() || !isCallsign(match.captured(2)))
        return QStringLiteral("--beacon-call %1: give SERIAL=CALL, as 50731=QZ1XYZ/B (the "
                              "serial number as vesk-cli info shows it)")
            .arg(value.left(64));
    *serial = match.captured(1);
    *call = match.captured(2).toUpper();
    return {};
}

} // namespace vesk::spots
