// SPDX-License-Identifier: GPL-3.0-or-later
#include "jsonvalues.h"

#include <QDir>

namespace vesk::web {

QJsonObject unitSummary(int number, const UnitConnection &unit)
{
    const bool firmware = unit.state() == UnitConnection::State::Firmware;
    QJsonObject summary{{"port", number},
                        {"name", unit.place().name()},
                        {"state", firmware ? QStringLiteral("waiting") : stateName(unit.state())},
                        {"since", unit.stateSince().toString(Qt::ISODateWithMs)},
                        {"model", unit.unit().deviceModel},
                        {"serial", unit.unit().serialText},
                        {"firmware", unit.unit().firmwareVersion}};
    if (firmware)
        summary.insert(QStringLiteral("firmware_running"), true);
    return summary;
}

QJsonObject unitInfo(int number, UnitConnection &unit, const Folders &folders)
{
    const SharedState &state = unit.unit();
    return {{"port", number},
            {"device", unit.programmerPort()},
            {"model", state.deviceModel},
            {"serial", state.serialText},
            {"firmware", state.firmwareVersion},
            {"output_mode", state.outputMode},
            {"tone", unit.toneFrequency()},
            {"speed", state.speed},
            {"reverse", state.speedReverse != 0},
            {"folders", QJsonObject{{"settings", QDir::toNativeSeparators(folders.settings)},
                                    {"ports", QDir::toNativeSeparators(portsFolder(folders))},
                                    {"backups", QDir::toNativeSeparators(folders.backups)}}}};
}

} // namespace vesk::web
