// SPDX-License-Identifier: GPL-3.0-or-later
#include "requestbodies.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <cmath>

namespace vesk::web {

// Request bodies become typed requests here, or a message saying what is wrong. Each function
// returns either a value with an empty error or no value with the text for the client, and stops
// at the first field that fails. jsonBody() does the parsing for callers that then pass the object
// to a checked function, while loginPassword() and setupBody() start from the raw bytes and take
// only JSON strings.
Checked<QJsonObject> jsonBody(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {std::nullopt, QStringLiteral("the body must be one JSON object")};
    return {document.object(), {}};
}

// Brings a field to the text a command line would hold, so that one set of rules serves both: 25
// and "25" each give "25". A missing key and one of the wrong type get different messages; null
// counts as the wrong type.
Checked<QString> valueText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString())
        return {value.toString(), {}};
    if (value.isDouble()) {
        // Whole numbers below 1e15 are exact in a double and fit a qint64, so the cast loses
        // nothing: 25.0 gives "25".
        const double number = value.toDouble();
        // Written as a command line would give it; a negative number keeps its sign, so that
        // the rule refuses it with its own message.
        if (number == std::trunc(number) && std::abs(number) < 1e15)
            return {QString::number(qint64(number)), {}};
        // The 'f' format never writes an exponent, and the shortest form adds no stray digits: 2.5
        // stays "2.5".
        return {QString::number(number, 'f', QLocale::FloatingPointShortest), {}};
    }
    // Only this key takes a boolean; true under another key falls through to the type message
    // below.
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
    // Tested apart from checkMessage because only sending needs a non-empty text; checkedMemory()
    // makes no such test.
    if ((*text).isEmpty())
        return {std::nullopt, QStringLiteral("send: the text is empty")};
    send.text = *text;
    // Presence decides, not the value: a key holding null is still checked, while an absent one
    // leaves the field of send as it was constructed.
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
    // Unknown keys are not reported, so a body such as {"speed": 20} reaches this point with
    // nothing to change and is refused here.
    if (!change.outputMode && !change.reverse && !change.tone)
        return {std::nullopt, QStringLiteral("config: give output_mode, reverse or tone")};
    return {change, {}};
}

Checked<MemoryRequest> checkedMemory(const QJsonObject &body)
{
    MemoryRequest memory;
    const auto text = checkedText(body, "text", checkMessage);
    if (!text)
        return {std::nullopt, text.error};
    memory.text = *text;
    if (body.contains(QLatin1String("repeat"))) {
        const auto repeat = checkedText(body, "repeat", checkRepeat);
        if (!repeat)
            return {std::nullopt, repeat.error};
        memory.repeat = *repeat;
    }
    return {memory, {}};
}

Checked<QString> loginPassword(const QByteArray &body)
{
    // A body that does not parse, or is not an object, gives an empty object and so an undefined
    // value, which ends in the same message as a missing password.
    const QJsonValue password = QJsonDocument::fromJson(body).object().value("password");
    if (!password.isString())
        return {std::nullopt, QStringLiteral("password: a text is needed")};
    return {password.toString(), {}};
}

Checked<SetupRequest> setupBody(const QByteArray &body)
{
    // Unlike loginPassword(), a malformed body gets jsonBody()'s own message.
    const auto object = jsonBody(body);
    if (!object)
        return {std::nullopt, object.error};
    const QJsonValue code = (*object).value("code");
    const QJsonValue password = (*object).value("password");
    // The code is tested first, so {} is answered about the code, not the password. A bare number
    // is refused, since valueText() is not used here.
    if (!code.isString())
        return {std::nullopt, QStringLiteral("code: the set-up code is needed")};
    if (!password.isString())
        return {std::nullopt, QStringLiteral("password: a text is needed")};
    return {SetupRequest{code.toString().toUtf8(), password.toString().toUtf8()}, {}};
}

} // namespace vesk::web
