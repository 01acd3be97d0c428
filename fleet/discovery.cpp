// SPDX-License-Identifier: GPL-3.0-or-later
#include "discovery.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk::fleet {

namespace {

} // namespace

// Turns a unit's report into the retained configuration messages from which Home Assistant makes a
// device and its entities. discoveryId makes topic levels fit for names, discoveryNode builds the
// site's node from it, and discoveryMessages uses both for its topics and ids. That last method
// first gathers what the entities share, then lets one lambda add it to each entity's own
// settings. Nothing is sent or kept here; the caller gets the list.
QString discoveryId(const QString &level)
{
    QString id;
    for (const QChar c : level) {
        // The underscore is escaped as well because it opens an escape: "a.b" becomes "a_2eb", and
        // a level that is already "a_2eb" becomes "a_5f2eb", so the two stay apart.
        if (c == u'.')
            id += QStringLiteral("_2e");
        else if (c == u'_')
            id += QStringLiteral("_5f");
        else
            id += c;
    }
    return id;
}

QString discoveryNode(const QString &site)
{
    return QStringLiteral("vesk_") + discoveryId(site);
}

QList<DiscoveryMessage> discoveryMessages(const QString &site, const QString &unit,
                                          const UnitReport &report)
{
    // One node a site, so that the broker's access list can give each site its own.
    const QString node = discoveryNode(site);
    // The same id stands in the device's identifiers and at the head of every unique_id, which
    // gathers the entities under one device. Site "ridge.north" and unit "A1" give
    // "vesk_ridge_2enorth_A1".
    const QString id = node + u'_' + discoveryId(unit);
    const QJsonObject device{
        {"identifiers", QJsonArray{id}},
        {"name", QStringLiteral("%1 %2 (%3)").arg(report.model, report.serial, site)},
        {"manufacturer", "QZ"},
        {"model", report.model},
        {"serial_number", report.serial},
        {"sw_version", report.firmware}};
    const QString state = QString::fromUtf8(unitTopic(site, unit, "state"));
    // The status belongs to the site, not to the unit, so a single "offline" there makes the
    // entities of all its units unavailable.
    const QString status = QString::fromUtf8(siteTopic(site, "status"));
    // extra arrives by value with the settings of one entity, and the shared ones are inserted
    // over it, so a shared key given in extra would be replaced. For site "ridge", unit "A1" and
    // object "firmware" of a sensor the topic is
    // homeassistant/sensor/vesk_ridge/A1_firmware/config.
    const auto entity = [&](const char *component, const char *object, const QString &name,
                            const QString &valueTemplate, QJsonObject extra) {
        extra.insert("name", name);
        extra.insert("unique_id", id + u'_' + QLatin1String(object));
        extra.insert("state_topic", state);
        extra.insert("value_template", valueTemplate);
        extra.insert("availability_topic", status);
        extra.insert("payload_available", "online");
        extra.insert("payload_not_available", "offline");
        extra.insert("device", device);
        return DiscoveryMessage{QByteArray(DiscoveryPrefix) + '/' + component + '/' +
                                    node.toUtf8() + '/' + discoveryId(unit).toUtf8() + '_' +
                                    object + "/config",
                                QJsonDocument(extra).toJson(QJsonDocument::Compact)};
    };
    QList<DiscoveryMessage> messages{
        entity("binary_sensor", "connectivity", QStringLiteral("Connected"),
               QStringLiteral("{{ 'ON' if value_json.connection == 'connected' else 'OFF' }}"),
               {{"device_class", "connectivity"}, {"payload_on", "ON"}, {"payload_off", "OFF"}}),
        entity("binary_sensor", "problem", QStringLiteral("Beacon silent or away"),
               QStringLiteral("{{ 'ON' if value_json.keying in ['silent', 'away'] else 'OFF' }}"),
               {{"device_class", "problem"}, {"payload_on", "ON"}, {"payload_off", "OFF"}}),
        entity("sensor", "last_keyed", QStringLiteral("Last keyed"),
               QStringLiteral("{{ value_json.last_keyed or None }}"),
               {{"device_class", "timestamp"}}),
        entity("sensor", "firmware", QStringLiteral("Firmware"),
               QStringLiteral("{{ value_json.firmware }}"),
               {{"entity_category", "diagnostic"}, {"icon", "mdi:chip"}}),
    };
    // Only the key's presence counts: a report whose "on_air" is null still gets the entities
    // below.
    if (!report.extra.contains(QStringLiteral("on_air")))
        return messages;
    // The template of "last_heard" tests the object before it reads its time, since the state may
    // hold null there until the first spot.
    messages += {
        entity("binary_sensor", "unheard", QStringLiteral("Not heard on air"),
               QStringLiteral("{{ 'ON' if value_json.on_air == 'unheard' else 'OFF' }}"),
               {{"device_class", "problem"}, {"payload_on", "ON"}, {"payload_off", "OFF"}}),
        entity(
            "sensor", "last_heard", QStringLiteral("Last heard"),
            QStringLiteral("{{ value_json.last_heard.time if value_json.last_heard else None }}"),
            {{"device_class", "timestamp"}}),
        entity("sensor", "best_snr", QStringLiteral("Best SNR in the last hour"),
               QStringLiteral("{{ value_json.best_snr_hour }}"),
               {{"device_class", "signal_strength"},
                {"unit_of_measurement", "dB"},
                {"state_class", "measurement"}}),
    };
    return messages;
}

} // namespace vesk::fleet
