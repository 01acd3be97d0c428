#include "cli.h"

#include "protocol/commands.h"
#include "state/numeric.h"

#include <QJsonObject>

namespace vesk::cli {

namespace {

void runInfo(Context &context)
{
    for (const char letter : {'L', 'M', 'N', 'O'})
        context.ask(command::request(letter));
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
                                      {"reverse", unit.speedReverse != 0}});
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
}

} // namespace

Command infoCommand()
{
    return {QStringLiteral("info"),
            QStringLiteral("info"),
            QStringLiteral("model, serial, firmware, output mode, tone, speed, speed-knob "
                           "direction"),
            QStringLiteral("Prints the unit's identity and parameters. With --json the keys are\n"
                           "port, device, model, serial, firmware, output_mode, tone, speed and\n"
                           "reverse (true when the speed knob works the other way round)."),
            true,
            [](const QStringList &arguments) {
                Arguments(QStringLiteral("info"), arguments, {}).expectPositional(0, 0, {});
                return Action{true, runInfo};
            }};
}

} // namespace vesk::cli
