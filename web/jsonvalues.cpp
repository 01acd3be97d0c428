// SPDX-License-Identifier: GPL-3.0-or-later
#include "jsonvalues.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <cmath>

namespace vesk::web {

Checked<QJsonObject> jsonBody(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {std::nullopt, QStringLiteral("the body must be one JSON object")};
    return {document.object(), {}};
}

Checked<QString> valueText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString())
        return {value.toString(), {}};
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Written as a command line would give it; a negative number keeps its sign, so that
        // the rule refuses it with its own message.
        if (number == std::trunc(number) && std::abs(number) < 1e15)
            return {QString::number(qint64(number)), {}};
        return {QString::number(number, 'f', QLocale::FloatingPointShortest), {}};
    }
    if (value.isBool() && qstrcmp(key, "reverse") == 0)
        return {value.toBool() ? QStringLiteral("on") : QStringLiteral("off"), {}};
    if (value.isUndefined())
        return {std::nullopt, QStringLiteral("%1 is missing").arg(QLatin1String(key))};
    return {std::nullopt, QStringLiteral("%1 must be a number or a text").arg(QLatin1String(key))};
}

Checked<SendRequest> checkedSend(const QJsonObject &body)
{
    SendRequest send;
    const auto text = checkedText(body, "text", checkMessage);
    if (!text)
        return {std::nullopt, text.error};
    if ((*text).isEmpty())
        return {std::nullopt, QStringLiteral("send: the text is empty")};
    send.text = *text;
    if (body.contains(QLatin1String("speed"))) {
        const auto speed = checkedText(body, "speed", checkSpeed);
        if (!speed)
            return {std::nullopt, speed.error};
        send.speed = *speed;
    }
    if (body.contains(QLatin1String("tone"))) {
        const auto tone = checkedText(body, "tone", checkTone);
        if (!tone)
            return {std::nullopt, tone.error};
        send.tone = *tone;
    }
    return {send, {}};
}

Checked<UnitSettings> checkedSettings(const QJsonObject &body)
{
    UnitSettings change;
    if (body.contains(QLatin1String("output_mode"))) {
        const auto mode = checkedText(body, "output_mode", checkOutputMode);
        if (!mode)
            return {std::nullopt, mode.error};
        change.outputMode = *mode;
    }
    if (body.contains(QLatin1String("reverse"))) {
        const auto reverse = checkedText(body, "reverse", checkReverse);
        if (!reverse)
            return {std::nullopt, reverse.error};
        change.reverse = *reverse;
    }
    if (body.contains(QLatin1String("tone"))) {
        const auto tone = checkedText(body, "tone", checkTone);
        if (!tone)
            return {std::nullopt, tone.error};
        change.tone = *tone;
    }
    if (!change.outputMode && !change.reverse && !change.tone)
        return {std::nullopt, QStringLiteral("config: give output_mode, reverse or tone")};
    return {change, {}};
}

QJsonObject unitSummary(int number, const UnitConnection &unit)
{
    const bool firmware = unit.state() == UnitConnection::State::Firmware;
    QJsonObject summary{{"port", number},
                        {"state", firmware ? QStringLiteral("waiting") : stateName(unit.state())},
                        {"since", unit.stateSince().toString(Qt::ISODateWithMs)},
                        {"model", unit.unit().deviceModel},
                        {"serial", unit.unit().serialText},
                        {"firmware", unit.unit().firmwareVersion}};
    if (firmware)
        summary.insert(QStringLiteral("firmware_running"), true);
    return summary;
}

QJsonObject unitInfo(UnitConnection &unit, const Folders &folders)
{
    const SharedState &state = unit.unit();
    return {{"port", unit.place().name()},
            {"device", unit.programmerPort()},
            {"model", state.deviceModel},
            {"serial", state.serialText},
            {"firmware", state.firmwareVersion},
            {"output_mode", state.outputMode},
            {"tone", unit.toneFrequency()},
            {"speed", state.speed},
            {"reverse", state.speedReverse != 0},
            {"folders", QJsonObject{{"settings", QDir::toNativeSeparators(folders.settings)},
                                    {"ports", QDir::toNativeSeparators(folders.ports)},
                                    {"backups", QDir::toNativeSeparators(folders.backups)}}}};
}

} // namespace vesk::web
