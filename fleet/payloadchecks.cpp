// SPDX-License-Identifier: GPL-3.0-or-later
#include "payloadchecks.h"

#include "topics.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cmath>

namespace vesk::fleet {

// Reduces a broker message to values of a known shape: objectOf() opens the payload, and the
// others check single fields, giving an empty text or a JSON null in place of an error.
QString boundedText(const QJsonValue &value, int bound)
{
    QString text;
    for (const QChar c : value.toString().left(bound))
        if (!c.isNull() && c.category() != QChar::Other_Control &&
            c.category() != QChar::Other_Format)
            text += c;
    return text;
}

QJsonValue checkedTime(const QJsonValue &value)
{
    // The length is limited before the date parser sees the text.
    if (!value.isString() || value.toString().size() > 40)
        return QJsonValue::Null;
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.isValid() ? timeJson(time) : QJsonValue::Null;
}

QJsonValue wholeNumber(const QJsonValue &value, int low, int high)
{
    // With NAN as the default, anything but a number fails isfinite(); a default of 0 would pass
    // wherever the range includes 0.
    const double number = value.toDouble(NAN);
    if (!std::isfinite(number) || number != std::trunc(number) || number < low || number > high)
        return QJsonValue::Null;
    return int(number);
}

std::optional<QJsonObject> objectOf(const QByteArray &payload)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    // A valid JSON array is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace vesk::fleet
