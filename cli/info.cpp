// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include "protocol/commands.h"
#include "state/numeric.h"
#include "unit/keyingjson.h"

#include "onairjson.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesk::cli {

namespace {

// The folders the program's files live in, as the folder rule chose them: the ports folder
// itself, as the text form names it.
QJsonObject foldersJson(const Folders &folders)
{
    // QDir::toNativeSeparators gives backslashes on Windows and leaves a path as it is elsewhere.
    // The ports path goes through portsFolder, since it is derived from the folders and not taken
    // from a field as the other two are.
    return QJsonObject{{"settings", QDir::toNativeSeparators(folders.settings)},
                       {"ports", QDir::toNativeSeparators(portsFolder(folders))},
                       {"backups", QDir::toNativeSeparators(folders.backups)}};
}

// "settings: PATH" aligned with the unit's lines.
QString alignedFolderLine(const QString &line)
{
    // The first ": " is the split, so the colon of a Windows drive further on stays in the path.
    // The caller must pass a line that holds ": ".
    const qsizetype colon = line.indexOf(QLatin1String(": "));
    // For "settings: C:\x" colon is 8: left(9) is "settings:", padded to 12 characters and
    // followed by one space, and mid(10) is the path. That is 13 columns, the width of runInfo's
    // own labels such as "output mode: ".
    return QStringLiteral("%1 ").arg(line.left(colon + 1), -12) + line.mid(colon + 2);
}

// "keying, silent after 92 s without keying" (whole seconds, rounded up); "idle: no memory
// repeats".
QString keyingText(const KeyingWatch &watch)
{
    // One snapshot serves the whole text, so the state and the seconds belong to the same moment.
    const KeyingStatus status = watch.status();
    // This has to come before the Idle case, whose text claims that no memory repeats; that can't
    // be claimed when the memories were not read.
    if (!watch.memoriesKnown())
        return QStringLiteral("unknown: the memories could not be read");
    if (status.state == KeyingState::Idle)
        return QStringLiteral("idle: no memory repeats");
    // Adding 999 before the whole-number division rounds up: 91001 ms gives 92000 / 1000 = 92, and
    // exactly 92000 ms gives 92999 / 1000 = 92.
    return QStringLiteral("%1, silent after %2 s without keying")
        .arg(keyingStateName(status.state))
        .arg((status.silenceAfterMs + 999) / 1000);
}

// The last message the watch saw keyed; empty when it saw none.
QString lastKeyedText(const KeyingStatus &status)
{
    // An invalid time stands for "nothing keyed yet"; runInfo leaves the line out when this text
    // is empty.
    if (!status.lastKeyed.isValid())
        return {};
    // Both texts go into one arg call, which fills the places in a single pass, so a "%1" inside
    // the message is not replaced. The time is told in UTC.
    return QStringLiteral("%1 \"%2\"")
        .arg(status.lastKeyed.toUTC().toString(Qt::ISODate), status.lastMessage);
}

// What vesk-web's spots last found of the unit with this serial number, where a site runs a
// spot feed from this data folder: the status and when it was written.
struct HeardState {
    // The parsed form, from which the plain output and beaconCallText work.
    spots::OnAirStatus status;
    // The object as it was read, which runInfo passes on unchanged as "on_air".
    QJsonObject json;
    // Invalid when the file's "updated" is missing or not an ISO time; the status is still used
    // then.
    QDateTime updated;
};
// Whatever goes wrong here (no folder, no serial number, no file, no usable status) gives nullopt
// and not a failure, because info must also work where no spot feed runs.
std::optional<HeardState> heardState(const QString &dataFolder, const QString &serial)
{
    // The file is found by the serial number, so a serial of nothing but blanks can't lead to one.
    if (dataFolder.isEmpty() || serial.trimmed().isEmpty())
        return std::nullopt;
    QFile file(spots::heardStatePath(spots::heardFolder(dataFolder), serial));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 16384 bytes are read. An object that runs past that is cut and no longer parses, and
    // fromJson then leaves an empty object for onAirFromJson to judge.
    const QJsonObject json = QJsonDocument::fromJson(file.read(16 * 1024)).object();
    const auto status = spots::onAirFromJson(json);
    if (!status)
        return std::nullopt;
    return HeardState{*status, json,
                      QDateTime::fromString(json.value("updated").toString(), Qt::ISODateWithMs)};
}

// "QZ1XYZ/B (from the memories)"; "none (...)" when neither vesk-web nor the memories name one.
QString beaconCallText(const std::optional<HeardState> &heard, const SharedState &unit)
{
    // A call in the heard status wins; the memories are consulted only when that call is empty or
    // there is no status.
    spots::BeaconCall call = heard ? heard->status.call : spots::BeaconCall{};
    if (call.call.isEmpty()) {
        BeaconMemories memories;
        // The unit's slots count from 1 and the array from 0: slot 1 fills memories[0] and slot 4
        // fills memories[3].
        for (int slot = 1; slot <= 4; ++slot)
            memories[slot - 1] = {unit.slotText[slot], unit.slotRepeat[slot]};
        call = spots::beaconCallOf({}, unit.serialText, memories);
    }
    switch (call.source) {
    case spots::CallSource::Option:
        return call.call + QStringLiteral(" (vesk-web --beacon-call)");
    case spots::CallSource::Memories:
        return call.call + QStringLiteral(" (from the memories)");
    case spots::CallSource::None:
        break;
    }
    return QStringLiteral("none (no memory keys DE and a call)");
}

// Reads the unit first and prints afterwards, as one JSON object or as aligned lines, so a failure
// while reading leaves no half-printed result.
void runInfo(Context &context)
{
    const KeyingWatch &keying = context.keying();
    context.unit().readParameters();
    // A reference into the session's state, not a copy. It is used after readParameters, and
    // heardState follows because it needs the serial number.
    const SharedState &unit = context.session().state();
    const double tone = context.session().toneFrequency();
    const std::optional<HeardState> heard = heardState(userDataFolder(), unit.serialText);
    if (context.json()) {
        // These keys are what scripts rely on. "on_air" is present even without a status, as null,
        // and "reverse" is turned from the unit's number into true or false.
        context.printJson(QJsonObject{{"port", context.portName()},
                                      {"device", context.deviceName()},
                                      {"model", unit.deviceModel},
                                      {"serial", unit.serialText},
                                      {"firmware", unit.firmwareVersion},
                                      {"output_mode", unit.outputMode},
                                      {"tone", tone},
                                      {"speed", unit.speed},
                                      {"reverse", unit.speedReverse != 0},
                                      {"keying", keyingJson(keying.status())},
                                      {"on_air", heard ? QJsonValue(heard->json) : QJsonValue()},
                                      {"folders", foldersJson(context.folders())}});
        return;
    }
    // The device is added in parentheses only when its name differs from the port's; otherwise the
    // same name would stand there twice.
    const bool resolved = context.deviceName() != context.portName();
    context.print(QStringLiteral("port:        ") + context.portName() +
                  (resolved ? QStringLiteral(" (%1)").arg(context.deviceName()) : QString()));
    context.print(QStringLiteral("model:       ") + unit.deviceModel);
    context.print(QStringLiteral("serial:      ") + unit.serialText);
    context.print(QStringLiteral("firmware:    ") + unit.firmwareVersion);
    context.print(QStringLiteral("output mode: ") + numberText(unit.outputMode));
    context.print(QStringLiteral("tone:        %1 Hz").arg(numberText(tone)));
    context.print(QStringLiteral("speed:       ") + numberText(unit.speed));
    context.print(QStringLiteral("reverse:     ") +
                  (unit.speedReverse != 0 ? QStringLiteral("on") : QStringLiteral("off")));
    context.print(QStringLiteral("keying:      ") + keyingText(keying));
    // The line is left out when the watch saw nothing keyed.
    if (const QString last = lastKeyedText(keying.status()); !last.isEmpty())
        context.print(QStringLiteral("last keyed:  ") + last);
    context.print(QStringLiteral("beacon call: ") + beaconCallText(heard, unit));
    if (heard)
        context.print(QStringLiteral("on air:      %1 (as vesk-web saw it at %2)")
                          .arg(spots::onAirText(heard->status, QDateTime::currentMSecsSinceEpoch()),
                               heard->updated.toUTC().toString(Qt::ISODate)));
    for (const QString &line : folderLines(context.folders()))
        context.print(alignedFolderLine(line));
}

} // namespace

// Ties the command's name and help to its parser, which returns runInfo as the action; run() in
// main.cpp parses first and runs the action later.
Command infoCommand()
{
    return {
        QStringLiteral("info"),
        QStringLiteral("info"),
        QStringLiteral("model, serial, firmware, output mode, tone, speed, speed-knob "
                       "direction, keying"),
        QStringLiteral("Prints the unit's identity and parameters, whether it keys as a\n"
                       "beacon, and where this program reads VESK.INI and the \"ports\" folder\n"
                       "and writes firmware backups. The memories are read for the keying:\n"
                       "idle when no memory repeats, else keying until nothing was keyed for\n"
                       "longer than the silence bound (the longest repeat interval and the\n"
                       "longest message, with a margin), then silent; in a run script a later\n"
                       "info also tells what the unit keyed since the first.\n"
                       "With --json the keys are port, device, model, serial, firmware,\n"
                       "output_mode, tone, speed, reverse (true when the speed knob works the\n"
                       "other way round), keying ({\"state\", \"since\", \"last_keyed\",\n"
                       "\"last_message\", \"silence_after\": seconds or null}) and folders, an\n"
                       "object of the folders settings, ports and backups."),
        true,
        [](const QStringList &arguments) {
            // Between 0 and 0 positional arguments: a stray word is refused here, before the unit
            // is touched.
            Arguments(QStringLiteral("info"), arguments, {}).expectPositional(0, 0, {});
            return Action{true, runInfo};
        }};
}

} // namespace vesk::cli
