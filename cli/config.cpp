// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"
#include "unit/unitactions.h"

#include "protocol/commands.h"
#include "protocol/inputrules.h"
#include "state/numeric.h"

#include <QJsonObject>

namespace vesk::cli {

namespace {

// Prints what the session holds and asks the unit for nothing itself. The settings must therefore
// have been read or changed just before, as both callers do, or old values would be shown.
void printConfig(Context &context)
{
    const SharedState &unit = context.session().state();
    const double tone = context.session().toneFrequency();
    if (context.json()) {
        // speedReverse is a number in the state and becomes a JSON boolean here, while the plain
        // output says on or off.
        context.printJson(QJsonObject{
            {"output_mode", unit.outputMode}, {"reverse", unit.speedReverse != 0}, {"tone", tone}});
        return;
    }
    context.print(QStringLiteral("output mode: ") + numberText(unit.outputMode));
    context.print(QStringLiteral("reverse:     ") +
                  (unit.speedReverse != 0 ? QStringLiteral("on") : QStringLiteral("off")));
    context.print(QStringLiteral("tone:        %1 Hz").arg(numberText(tone)));
}

// The change comes first, so the values printed are those held after it. If it throws, nothing is
// printed.
void runConfig(Context &context, const UnitSettings &change)
{
    changeUnitSettings(context.unit(), change);
    printConfig(context);
}

Action parseConfig(const QStringList &arguments)
{
    const Arguments args(
        QStringLiteral("config"), arguments,
        {QStringLiteral("--output-mode"), QStringLiteral("--reverse"), QStringLiteral("--tone")});
    args.expectPositional(0, 0, {});
    // An option that is not given leaves its field unset, and the action later tells from this
    // what to change.
    UnitSettings change;
    // The checks run while parsing: take() throws BadInput for a refused value, so one bad option
    // stops the command before any of the settings is sent.
    if (const auto given = args.value(QStringLiteral("--output-mode")))
        change.outputMode = take(checkOutputMode(*given));
    if (const auto given = args.value(QStringLiteral("--reverse")))
        change.reverse = take(checkReverse(*given));
    if (const auto given = args.value(QStringLiteral("--tone")))
        change.tone = take(checkTone(*given));
    // change is captured by value because the action runs after this function has returned. With
    // no field set the action just reads the settings and prints them.
    return {true, [change](Context &context) {
                if (!change.outputMode && !change.reverse && !change.tone) {
                    readUnitSettings(context.unit());
                    printConfig(context);
                    return;
                }
                runConfig(context, change);
            }};
}

} // namespace

Command configCommand()
{
    // The ranges in the help text repeat the rules applied by checkOutputMode, checkReverse and
    // checkTone, so a changed rule needs its text changed here too.
    return {QStringLiteral("config"),
            QStringLiteral("config [--output-mode 1-5] [--reverse on|off] [--tone HZ]"),
            QStringLiteral("show or change output mode, speed-knob direction and tone"),
            QStringLiteral(
                "Without options prints the output mode, the speed-knob direction and the tone.\n"
                "  --output-mode M  1 internal beeper, 2 internal beeper + relay output,\n"
                "                   3 relay output, 4 relay output + amplifier output,\n"
                "                   5 amplifier output\n"
                "  --reverse on|off the speed knob works the other way round (on) or not\n"
                "  --tone HZ        tone frequency, above 50 and below 10000\n"
                "The settings are read back afterwards; a difference is an error. With --json:\n"
                "{\"output_mode\", \"reverse\", \"tone\"}."),
            true,
            parseConfig};
}

} // namespace vesk::cli
