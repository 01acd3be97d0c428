// SPDX-License-Identifier: GPL-3.0-or-later
// The check of a unit's day from the broker (fleetstore.h).
#include "fleetstore.h"

#include "keyingday.h"
#include "payloadchecks.h"
#include "topics.h"

#include <QDateTime>

#include <algorithm>

namespace vesk::fleet {

namespace {

// Whether object has every key of required and no other than those and the optional ones.
bool hasKeys(const QJsonObject &object, std::initializer_list<const char *> required,
             std::initializer_list<const char *> optional = {})
{
    // Both passes are needed. This one finds a missing key, the one further down an unknown one:
    // with "to" and "keyed" required, an object holding "to" alone fails here, and one with both
    // and an extra "x" fails there.
    for (const char *key : required)
        if (!object.contains(QLatin1String(key)))
            return false;
    const auto known = [&](const QString &key) {
        const auto is = [&](const char *name) { return key == QLatin1String(name); };
        return std::any_of(required.begin(), required.end(), is) ||
               std::any_of(optional.begin(), optional.end(), is);
    };
    const QStringList keys = object.keys();
    return std::all_of(keys.cbegin(), keys.cend(), known);
}

constexpr int DayBinS = 1200;
// 86400 s in bins of 1200 s make 72 bins of 20 minutes each.
constexpr int DayBins = 24 * 3600 / DayBinS;
constexpr int DayMaxSpotters = 8;
constexpr int DayMaxCount = 1000000;

// A list of a report for each bin of the day, each a whole number of dB or null.
std::optional<QJsonArray> checkedBins(const QJsonValue &value)
{
    const QJsonArray bins = value.toArray();
    if (!value.isArray() || bins.size() != DayBins)
        return std::nullopt;
    // A null bin has to be let through before wholeNumber is asked, because a null answer from
    // wholeNumber means that the value was refused.
    for (const QJsonValue &snr : bins)
        if (!snr.isNull() && wholeNumber(snr, -30, 99).isNull())
            return std::nullopt;
    return bins;
}

// Builds a new object from the checked values instead of passing the received one on. One refused
// value, or a name that comes out empty, refuses the whole entry.
std::optional<QJsonObject> checkedSpotter(const QJsonValue &value)
{
    const QJsonObject in = value.toObject();
    if (!value.isObject() || !hasKeys(in, {"spotter", "spots", "snr"}) || !in["spotter"].isString())
        return std::nullopt;
    const QString name = boundedText(in["spotter"], 20);
    const QJsonValue spots = wholeNumber(in["spots"], 0, DayMaxCount);
    const std::optional<QJsonArray> snr = checkedBins(in["snr"]);
    if (name.isEmpty() || spots.isNull() || !snr)
        return std::nullopt;
    return QJsonObject{{"spotter", name}, {"spots", spots}, {"snr", *snr}};
}

std::optional<QJsonObject> checkedHeardDay(const QJsonValue &value)
{
    const QJsonObject in = value.toObject();
    // Equal limits for "bin_s" admit 1200 and nothing else, so the 72 values that checkedBins asks
    // for cover exactly one day. The number of spotters is tested before any entry is looked at.
    if (!value.isObject() || !hasKeys(in, {"bin_s", "spotters", "others", "others_snr"}) ||
        wholeNumber(in["bin_s"], DayBinS, DayBinS).isNull() || !in["spotters"].isArray() ||
        in["spotters"].toArray().size() > DayMaxSpotters)
        return std::nullopt;
    QJsonArray spotters;
    for (const QJsonValue &entry : in["spotters"].toArray()) {
        const std::optional<QJsonObject> spotter = checkedSpotter(entry);
        // One refused spotter refuses the whole list, and through checkedDay the whole day;
        // entries are not skipped singly.
        if (!spotter)
            return std::nullopt;
        spotters.append(*spotter);
    }
    const QJsonValue others = wholeNumber(in["others"], 0, DayMaxCount);
    const std::optional<QJsonArray> othersSnr = checkedBins(in["others_snr"]);
    if (others.isNull() || !othersSnr)
        return std::nullopt;
    return QJsonObject{
        {"bin_s", DayBinS}, {"spotters", spotters}, {"others", others}, {"others_snr", *othersSnr}};
}

// "to" of a day: a time on a whole minute.
QJsonValue wholeMinute(const QJsonValue &value)
{
    const QJsonValue time = checkedTime(value);
    const QDateTime parsed = QDateTime::fromString(time.toString(), Qt::ISODateWithMs);
    // 12:34:00 passes and 12:34:05 does not. A text that does not parse is refused too, since
    // second() of an invalid time is -1.
    if (time.isNull() || parsed.time().second() != 0 || parsed.time().msec() != 0)
        return QJsonValue::Null;
    return time;
}

// "keyed" of a day: the base64 of one bit for each minute of the day.
QJsonValue keyedMinutes(const QJsonValue &value)
{
    // Base64 takes four characters for three bytes, so a text of the right size stays well below
    // this limit, and an oversized one is refused before it is decoded.
    if (!value.isString() || value.toString().size() > 4 * KeyingDay::Bytes)
        return QJsonValue::Null;
    // Without the abort option the decoder would skip illegal characters, and a damaged text could
    // still come out at the right size.
    const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != KeyingDay::Bytes)
        return QJsonValue::Null;
    // Encoded again from the decoded bytes, so that the day carries the encoder's own form and not
    // the sender's text.
    return QString::fromLatin1(decoded.decoded.toBase64());
}

} // namespace

std::optional<QJsonObject> checkedDay(const QByteArray &payload)
{
    // The size is tested first, so that an oversized payload is never parsed.
    const auto object = payload.size() <= MaxDayPayload ? objectOf(payload) : std::nullopt;
    if (!object || !hasKeys(*object, {"to", "keyed"}, {"silence_s", "heard"}))
        return std::nullopt;
    const QJsonObject &in = *object;
    const QJsonValue to = wholeMinute(in["to"]);
    const QJsonValue keyed = keyedMinutes(in["keyed"]);
    const QJsonValue silence = wholeNumber(in["silence_s"], 1, 7 * 24 * 3600);
    // A null silence may mean a refused value or one that was not given, and only the second is
    // accepted. A missing or null "silence_s" is stored as null, while 0, below the lower limit of
    // 1, refuses the day.
    const bool silenceUnknown = in["silence_s"].isNull() || in["silence_s"].isUndefined();
    if (to.isNull() || keyed.isNull() || (silence.isNull() && !silenceUnknown))
        return std::nullopt;
    QJsonObject day{{"to", to}, {"keyed", keyed}, {"silence_s", silence}};
    // The key's presence decides here, not its value: unlike "silence_s", a "heard" of null is no
    // object and refuses the day.
    if (in.contains("heard")) {
        const std::optional<QJsonObject> heard = checkedHeardDay(in["heard"]);
        if (!heard)
            return std::nullopt;
        day.insert("heard", *heard);
    }
    return day;
}

} // namespace vesk::fleet
