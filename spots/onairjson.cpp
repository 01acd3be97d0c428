// SPDX-License-Identifier: GPL-3.0-or-later
#include "onairjson.h"

#include <QDir>
#include <QRegularExpression>

namespace vesk::spots {

// Carries a unit's on-air status to JSON and back, puts it into words, and names the files it is
// kept in. onAirJson and onAirFromJson are a pair: a key or state name changed in one has to
// change in the other. The times in the status are written in UTC with milliseconds, and a missing
// value is written as null, which the reader takes as absent. onAirText takes the present time
// from its caller, so the ages it tells are as of that time.
QJsonValue heardTimeJson(const QDateTime &time)
{
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

QJsonObject heardEntryJson(const HeardEntry &entry)
{
    return {{"time", heardTimeJson(entry.time)},
            {"call", entry.call},
            {"spotter", entry.spotter},
            {"khz", entry.kHz},
            {"snr", entry.snrDb},
            {"wpm", entry.wpm}};
}

QJsonObject onAirJson(const OnAirStatus &status)
{
    // An empty call is written as null, so a reader need not tell an empty string from no call.
    const auto orNull = [](const QString &text) {
        return text.isEmpty() ? QJsonValue() : QJsonValue(text);
    };
    // The bound is kept in ms and written in seconds; dividing as double keeps fractions, so 1500
    // ms is written as 1.5.
    return {
        {"on_air", onAirStateName(status.state)},
        {"on_air_since", heardTimeJson(status.since)},
        {"last_heard",
         status.lastHeard ? QJsonValue(heardEntryJson(*status.lastHeard)) : QJsonValue()},
        {"best_snr_hour", status.bestSnrHourDb ? QJsonValue(*status.bestSnrHourDb) : QJsonValue()},
        {"beacon_call", orNull(status.call.call)},
        {"call_source", callSourceName(status.call.source)},
        {"unheard_after", double(status.unheardAfterMs) / 1000},
        {"spot_feed", status.feed}};
}

std::optional<OnAirStatus> onAirFromJson(const QJsonObject &object)
{
    OnAirStatus status;
    // The state is what marks the object as a status: a missing or unfamiliar one refuses the
    // whole object, while "unknown" passes and leaves the default.
    const QString state = object.value("on_air").toString();
    if (state == u"heard")
        status.state = OnAirState::Heard;
    else if (state == u"unheard")
        status.state = OnAirState::Unheard;
    else if (state != u"unknown")
        return std::nullopt;
    // A null or unreadable time leaves since invalid without refusing the status.
    status.since =
        QDateTime::fromString(object.value("on_air_since").toString(), Qt::ISODateWithMs);
    const QJsonObject last = object.value("last_heard").toObject();
    // Null and a missing key both give an empty object, which means never heard. An entry that is
    // there must have a valid time, as onAirText reckons ages from it.
    if (!last.isEmpty()) {
        const QDateTime time =
            QDateTime::fromString(last.value("time").toString(), Qt::ISODateWithMs);
        if (!time.isValid())
            return std::nullopt;
        status.lastHeard = HeardEntry{time.toUTC(),
                                      last.value("call").toString(),
                                      last.value("spotter").toString(),
                                      last.value("khz").toDouble(),
                                      last.value("snr").toInt(),
                                      last.value("wpm").toInt()};
    }
    // The type is checked because toInt() would turn null into 0, and 0 dB is a real report.
    if (object.value("best_snr_hour").isDouble())
        status.bestSnrHourDb = object.value("best_snr_hour").toInt();
    status.call.call = object.value("beacon_call").toString();
    const QString source = object.value("call_source").toString();
    // Any other source reads as None and does not refuse the status.
    status.call.source = source == u"option"     ? CallSource::Option
                         : source == u"memories" ? CallSource::Memories
                                                 : CallSource::None;
    // Back from seconds to ms: 3600 gives 3,600,000. A missing key gives 0, not the default bound.
    status.unheardAfterMs = qint64(object.value("unheard_after").toDouble() * 1000);
    status.feed = object.value("spot_feed").toBool();
    return status;
}

namespace {

// "45 s", "3 min", "1 h 5 min".
QString span(qint64 ms)
{
    // A time ahead of nowMs, as between two clocks, shows as "0 s" and not as a negative age.
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min").arg(seconds / 60);
    // Parts of a unit are cut, not rounded: 3900 s leaves 300 s past the hour and gives "1 h 5
    // min", while 3659 s gives "1 h".
    const qint64 minutes = (seconds % 3600) / 60;
    return minutes == 0 ? QStringLiteral("%1 h").arg(seconds / 3600)
                        : QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(minutes);
}

QString byWhom(const HeardEntry &entry)
{
    return QStringLiteral("by %1 at %2 dB").arg(entry.spotter).arg(entry.snrDb);
}

} // namespace

QString onAirText(const OnAirStatus &status, qint64 nowMs)
{
    const std::optional<HeardEntry> &last = status.lastHeard;
    // Made before the switch because both the heard text and the last unknown text use it; it
    // stays empty without a last spot.
    const QString ago = last ? QStringLiteral("%1 ago %2")
                                   .arg(span(nowMs - last->time.toMSecsSinceEpoch()), byWhom(*last))
                             : QString();
    switch (status.state) {
    case OnAirState::Heard:
        return QStringLiteral("heard ") + ago;
    case OnAirState::Unheard:
        // With a last spot the time told is its age, which can be far more than the bound. Without
        // one, only the bound itself is known to have passed.
        return last ? QStringLiteral("not heard for %1 (last %2)")
                          .arg(span(nowMs - last->time.toMSecsSinceEpoch()), byWhom(*last))
                    : QStringLiteral("not heard for %1").arg(span(status.unheardAfterMs));
    case OnAirState::Unknown:
        break;
    }
    // The reasons go from the most basic on: without a feed nothing can be heard, and without a
    // call no spot can be matched. Only when both are there does the last spot matter.
    if (!status.feed)
        return QStringLiteral("unknown: no spot feed");
    if (status.call.call.isEmpty())
        return QStringLiteral("unknown: no beacon call (--beacon-call, or DE CALL in a memory)");
    return last ? QStringLiteral("unknown; last heard ") + ago
                : QStringLiteral("unknown: not heard yet");
}

QString heardFolder(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("heard"));
}

QString heardStatePath(const QString &folder, const QString &serial)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    // Trimmed and cut before the replacement, which puts one "_" for each character outside the
    // set: "AB/12" gives "serial-AB_12.json". Writer and reader of the state file must both take
    // the path from here to meet at the same file.
    QString name = serial.trimmed().left(64);
    name.replace(unsafe, QStringLiteral("_"));
    return QDir(folder).filePath(QStringLiteral("serial-%1.json").arg(name));
}

HeardQuery parseHeardQuery(const QByteArray &query)
{
    // The form is that of the shared log query; only the largest count and the log's name are set
    // here.
    return parseLogQuery(query, MaxHeardRead, QStringLiteral("the heard log"));
}

} // namespace vesk::spots
