// SPDX-License-Identifier: GPL-3.0-or-later
#include "publisher.h"

#include "discovery.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk::fleet {

// Mirrors the site's units onto broker topics and remembers the last payload of each kind, so that
// only changes are sent. Signals from a unit or its keying watch, the repeating timer and a new
// broker connection all lead to refresh(), which builds the payloads from the unit's present
// values and compares them with those in Watched. The echo takes another path: characters gather
// in Watched until a single-shot timer flushes them. The client is held by reference and must
// outlive the publisher.
Publisher::Publisher(MqttClient &client, QString site, std::function<void(const QString &)> say,
                     QObject *parent)
    : QObject(parent), m_client(client), m_site(std::move(site)), m_say(std::move(say))
{
    connect(&m_client, &MqttClient::connected, this, &Publisher::republish);
    m_look.setInterval(LookMs);
    connect(&m_look, &QTimer::timeout, this, &Publisher::look);
    m_look.start();
    m_echo.setSingleShot(true);
    m_echo.setInterval(EchoBatchMs);
    connect(&m_echo, &QTimer::timeout, this, &Publisher::flushEcho);
}

// Use each number once: a second call would replace the entry while the first unit's handlers go
// on writing to it. A unit that already has its serial number is published by the refresh at the
// end; another waits for a signal or the timer.
void Publisher::addUnit(int number, UnitConnection *unit, KeyingWatch *keying)
{
    Watched &watched = m_units[number];
    watched.number = number;
    watched.unit = unit;
    watched.keying = keying;
    const auto changed = [this, number] {
        if (m_units.contains(number))
            refresh(m_units[number], false);
    };
    connect(unit, &UnitConnection::stateChanged, this, changed);
    connect(unit, &UnitConnection::identified, this, changed);
    connect(unit, &UnitConnection::parametersRead, this, changed);
    if (keying) {
        connect(keying, &KeyingWatch::statusChanged, this, changed);
        connect(keying, &KeyingWatch::entryLogged, this, [this, number](const KeyedEntry &entry) {
            const Watched &w = m_units[number];
            if (!w.level.isEmpty())
                send(unitTopic(m_site, w.level, "log"), logPayload(entry), false);
        });
    }
    connect(unit, &UnitConnection::keyed, this, [this, number](QChar character) {
        Watched &w = m_units[number];
        // Before the serial number is known there is no topic, so characters are dropped. They are
        // also dropped once 4096 are waiting, which bounds the buffer.
        if (w.level.isEmpty() || w.echo.size() >= 4096)
            return;
        w.echo += character;
        // A running timer is not started again: restarting it on each character would hold the
        // echo back until the keying paused.
        if (!m_echo.isActive())
            m_echo.start();
    });
    refresh(watched, false);
}

UnitConnection *Publisher::unitAt(const QString &level, int *number) const
{
    for (const Watched &watched : m_units) {
        // Units that have not told their serial number share the empty level, so an empty request
        // must match none of them.
        if (!level.isEmpty() && watched.level == level) {
            if (number)
                *number = watched.number;
            return watched.unit;
        }
    }
    return nullptr;
}

void Publisher::republish()
{
    m_say(QStringLiteral("broker: connected, publishing site %1").arg(m_site));
    send(siteTopic(m_site, "status"), "online", true);
    // The payloads in Watched are recorded even while the broker is away, so comparing alone would
    // skip what it never received; true sends them regardless.
    for (Watched &watched : m_units)
        refresh(watched, true);
}

void Publisher::look()
{
    for (Watched &watched : m_units)
        refresh(watched, false);
}

// watched.unit must not be null; refresh() checks that before calling.
UnitReport Publisher::report(const Watched &watched) const
{
    const UnitConnection &unit = *watched.unit;
    UnitReport report;
    report.port = unit.place().name();
    report.number = watched.number;
    report.model = unit.unit().deviceModel;
    report.serial = unit.unit().serialText.trimmed();
    report.firmware = unit.unit().firmwareVersion;
    report.connection = stateName(unit.state());
    report.since = unit.stateSince();
    // Without a watch, or once it is destroyed, keying stays empty and lastKeyed invalid, and
    // statePayload writes both as null.
    if (watched.keying) {
        const KeyingStatus status = watched.keying->status();
        report.keying = keyingStateName(status.state);
        report.lastKeyed = status.lastKeyed;
    }
    return report;
}

void Publisher::refresh(Watched &watched, bool everything)
{
    if (!watched.unit)
        return;
    const UnitConnection &unit = *watched.unit;
    const QString level = unitLevel(unit.unit().serialText);
    if (level.isEmpty())
        return;
    // Also true the first time a serial number is seen; the old level is then empty and there is
    // no earlier unit to mark as away.
    if (level != watched.level) {
        if (!watched.level.isEmpty()) {
            // Another unit came on this port: the one before is away.
            UnitReport gone = report(watched);
            gone.serial = watched.level;
            gone.connection = QStringLiteral("waiting");
            gone.keying = QStringLiteral("away");
            send(unitTopic(m_site, watched.level, "state"), statePayload(gone), true);
        }
        // Starts over with empty payloads and an empty echo, so characters still waiting from the
        // earlier unit do not go out under the new one's topic.
        watched = Watched{watched.number, watched.unit, watched.keying, level, {}, {}, {}, {}, {}};
        everything = true;
    }
    const UnitReport now = report(watched);
    const QByteArray state = statePayload(now);
    QList<MemoryReport> memories;
    // Slots are counted from 1, in the unit's arrays as on the topic, so index 0 is not read.
    for (int slot = 1; slot <= 4; ++slot)
        memories.append({slot, unit.unit().slotText[slot], unit.unit().slotRepeat[slot]});
    const QByteArray memoryPayload = memoriesPayload(memories);
    const QByteArray config =
        configPayload(unit.unit().outputMode, unit.unit().speedReverse != 0, unit.toneFrequency());
    if (everything || state != watched.state) {
        watched.state = state;
        send(unitTopic(m_site, level, "state"), state, true);
    }
    if (everything || memoryPayload != watched.memories) {
        watched.memories = memoryPayload;
        send(unitTopic(m_site, level, "memories"), memoryPayload, true);
    }
    if (everything || config != watched.config) {
        watched.config = config;
        send(unitTopic(m_site, level, "config"), config, true);
    }
    // The discovery again when the device block changes (a firmware update).
    const QByteArray device = (now.model + u'\n' + now.firmware).toUtf8();
    // From here on everything decides only about discovery, so setting it does not resend the
    // payloads above. The newline in device keeps model and firmware apart: "A" with "B1" differs
    // from "AB" with "1".
    everything = everything || device != watched.device;
    watched.device = device;
    if (everything)
        for (const DiscoveryMessage &message : discoveryMessages(m_site, level, now))
            send(message.topic, message.payload, true);
}

QByteArray Publisher::logPayload(const KeyedEntry &entry)
{
    return QJsonDocument(QJsonObject{{"start", timeJson(entry.start)},
                                     {"ms", entry.durationMs},
                                     {"text", entry.text}})
        .toJson(QJsonDocument::Compact);
}

void Publisher::flushEcho()
{
    for (Watched &watched : m_units) {
        if (watched.echo.isEmpty())
            continue;
        // The level is set here: the keyed handler adds nothing without one, and refresh() empties
        // the echo when it changes.
        send(unitTopic(m_site, watched.level, "echo"), echoPayload(watched.echo), false);
        watched.echo.clear();
    }
}

void Publisher::send(const QByteArray &topic, const QByteArray &payload, bool retain)
{
    // While the broker is away nothing is kept: everything is sent again on reconnect.
    m_client.publish(topic, payload, retain);
}

} // namespace vesk::fleet
