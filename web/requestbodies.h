// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/inputrules.h"
#include "unit/unitactions.h"

#include <QJsonObject>

// The API's request bodies, read and checked whole with vesk-cli's input rules before anything
// is queued for a unit. Pure: no unit, no server.
namespace vesk::web {

// A request body that must be one JSON object.
Checked<QJsonObject> jsonBody(const QByteArray &body);

// The value of key as the text a command line gives (a number in plain decimal digits, a
// string as it is), for vesk-cli's input rules. Empty with an error naming the key when it is
// missing or neither a number nor a string (for "reverse" a true or false is taken as on/off).
Checked<QString> valueText(const QJsonObject &object, const char *key);

// The value of key checked with one of vesk-cli's input rules.
template <typename T>
Checked<T> checkedText(const QJsonObject &object, const char *key, Checked<T> (*rule)(QStringView))
{
    const Checked<QString> text = valueText(object, key);
    if (!text)
        return {std::nullopt, text.error};
    return rule(*text);
}

// POST send: {"text", "speed"?, "tone"?}, as "vesk-cli send" takes them.
struct SendRequest {
    QString text;
    std::optional<double> speed;
    std::optional<double> tone;
};
Checked<SendRequest> checkedSend(const QJsonObject &body);

// PUT config: any of {"output_mode", "reverse", "tone"}, at least one.
Checked<UnitSettings> checkedSettings(const QJsonObject &body);

// PUT memories/M: {"text", "repeat"?}.
struct MemoryRequest {
    QString text;
    std::optional<int> repeat;
};
Checked<MemoryRequest> checkedMemory(const QJsonObject &body);

// POST /api/login: {"password"}; empty with an error for any other body.
Checked<QString> loginPassword(const QByteArray &body);

// POST /api/setup: {"code", "password"}, both texts.
struct SetupRequest {
    QByteArray code;
    QByteArray password; // UTF-8
};
Checked<SetupRequest> setupBody(const QByteArray &body);

} // namespace vesk::web
