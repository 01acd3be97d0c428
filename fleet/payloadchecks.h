// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vesk::fleet {

// The checks every payload from the broker (which is untrusted) goes through.

// A text of at most bound characters, without control characters; empty for any other value.
QString boundedText(const QJsonValue &value, int bound);
// A time as timeJson() writes it; null for anything but an ISO 8601 time.
QJsonValue checkedTime(const QJsonValue &value);
// A whole number from low to high; null for anything else.
QJsonValue wholeNumber(const QJsonValue &value, int low, int high);
// The object a payload holds; nothing when it is not JSON or not an object.
std::optional<QJsonObject> objectOf(const QByteArray &payload);

} // namespace vesk::fleet
