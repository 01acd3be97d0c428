// SPDX-License-Identifier: GPL-3.0-or-later
#include "servedunits.h"

#include "mqttoptions.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace vesk::fleet {

namespace {

// Stores the identity and last keying time of each served unit as one JSON object, with the topic
// level as key. Nothing is cached: remember() and forget() load the whole map through all(),
// change one entry and hand the map to write(), which replaces the file. jsonOf() and reportOf()
// must agree on the key names, or a field is lost on the next rewrite.
QJsonObject jsonOf(const UnitReport &unit)
{
    return {{"port", unit.port},         {"number", unit.number},
            {"model", unit.model},       {"serial", unit.serial},
            {"firmware", unit.firmware}, {"last_keyed", timeJson(unit.lastKeyed)}};
}

UnitReport reportOf(const QJsonObject &object)
{
    UnitReport unit;
    // A missing key or a wrong type gives an empty text or 0 rather than an error, and the cuts
    // bound what a hand-edited file can bring in.
    unit.port = object["port"].toString().left(64);
    unit.number = object["number"].toInt();
    unit.model = object["model"].toString().left(32);
    unit.serial = object["serial"].toString().left(32);
    unit.firmware = object["firmware"].toString().left(32);
    unit.lastKeyed = QDateTime::fromString(object["last_keyed"].toString(), Qt::ISODateWithMs);
    return unit;
}

} // namespace

ServedUnits::ServedUnits(QString dataFolder) : m_dataFolder(std::move(dataFolder)) {}

QString ServedUnits::path() const
{
    return m_dataFolder.isEmpty() ? QString()
                                  : QDir(m_dataFolder).filePath(QStringLiteral("mqtt-units.json"));
}

QMap<QString, UnitReport> ServedUnits::all() const
{
    QMap<QString, UnitReport> units;
    QFile file(path());
    if (path().isEmpty() || file.size() > MaxFileBytes || !file.open(QIODevice::ReadOnly))
        return units;
    const QJsonObject object = QJsonDocument::fromJson(file.read(MaxFileBytes)).object();
    // QJsonObject iterates in key order, so of 300 valid entries the 256 with the lowest keys are
    // kept.
    for (auto it = object.constBegin(); it != object.constEnd() && units.size() < MaxUnits; ++it)
        if (isTopicLevel(it.key()) && it.value().isObject())
            units.insert(it.key(), reportOf(it.value().toObject()));
    return units;
}

bool ServedUnits::remember(const QString &level, const UnitReport &report, QString *why)
{
    if (path().isEmpty())
        return true;
    QMap<QString, UnitReport> units = all();
    // With 256 units kept, a known level is still updated, while a new one returns true with
    // nothing written, so the caller sees no error.
    if (!units.contains(level) && units.size() >= MaxUnits)
        return true;
    UnitReport kept = report;
    kept.connection.clear();
    kept.keying.clear();
    kept.since = {};
    units.insert(level, kept);
    return write(units, why);
}

bool ServedUnits::forget(const QString &level, QString *why)
{
    QMap<QString, UnitReport> units = all();
    // why stays untouched here, which tells an unknown level from a failed write.
    if (units.remove(level) == 0)
        return false;
    return write(units, why);
}

bool ServedUnits::write(const QMap<QString, UnitReport> &units, QString *why) const
{
    QJsonObject object;
    for (auto it = units.cbegin(); it != units.cend(); ++it)
        object.insert(it.key(), jsonOf(it.value()));
    QDir().mkpath(m_dataFolder);
    // QSaveFile writes to a temporary file that replaces the target only in commit(), so a failure
    // before that leaves the previous list intact.
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(path(), file.errorString());
        return false;
    }
    return true;
}

} // namespace vesk::fleet
