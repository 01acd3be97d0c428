// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include "protocol/commands.h"
#include "state/numeric.h"

#include <QDir>
#include <QJsonObject>

namespace vesk::cli {

namespace {

// The folders the program's files live in, as the folder rule chose them.
QJsonObject foldersJson(const Folders &folders)
{
    return QJsonObject{{"settings", QDir::toNativeSeparators(folders.settings)},
                       {"ports", QDir::toNativeSeparators(folders.ports)},
                       {"backups", QDir::toNativeSeparators(folders.backups)}};
}

// "settings: PATH" aligned with the unit's lines.
QString alignedFolderLine(const QString &line)
{
    const qsizetype colon = line.indexOf(QLatin1String(": "));
    return QStringLiteral("%1 ").arg(line.left(colon + 1), -12) + line.mid(colon + 2);
}

void runInfo(Context &context)
{
    context.unit().readParameters();
    const SharedState &unit = context.session().state();
    const double tone = context.session().toneFrequency();
    if (context.json()) {
        context.printJson(QJsonObject{{"port", context.portName()},
                                      {"device", context.deviceName()},
                                      {"model", unit.deviceModel},
                                      {"serial", unit.serialText},
                                      {"firmware", unit.firmwareVersion},
                                      {"output_mode", unit.outputMode},
                                      {"tone", tone},
                                      {"speed", unit.speed},
                                      {"reverse", unit.speedReverse != 0},
                                      {"folders", foldersJson(context.folders())}});
        return;
    }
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
    for (const QString &line : folderLines(context.folders()))
        context.print(alignedFolderLine(line));
}

} // namespace

Command infoCommand()
{
    return {QStringLiteral("info"),
            QStringLiteral("info"),
            QStringLiteral("model, serial, firmware, output mode, tone, speed, speed-knob "
                           "direction"),
            QStringLiteral("Prints the unit's identity and parameters, and where this program\n"
                           "reads VESK.INI and the \"ports\" folder and writes firmware backups.\n"
                           "With --json the keys are port, device, model, serial, firmware,\n"
                           "output_mode, tone, speed, reverse (true when the speed knob works the\n"
                           "other way round) and folders, an object of the folders settings,\n"
                           "ports and backups."),
            true,
            [](const QStringList &arguments) {
                Arguments(QStringLiteral("info"), arguments, {}).expectPositional(0, 0, {});
                return Action{true, runInfo};
            }};
}

} // namespace vesk::cli
