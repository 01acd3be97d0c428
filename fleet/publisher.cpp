// SPDX-License-Identifier: GPL-3.0-or-later
#include "publisher.h"

#include "discovery.h"
#include "forgetunit.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk::fleet {

// Mirrors the units of one site to the broker and sends a retained payload again only when it
// changed. The signals of each unit and its keying watch, and a timer, lead to refresh(), which
// compares new payloads with those kept in the unit's Watched entry and passes the differences to
// send(). A new broker connection runs the same path with everything set, which skips the
// comparison. Echo characters are collected and sent in batches, and remembered units that are not
// here are published as away once unitsStarted() was called.
Publisher::Publisher(MqttClient &client, QString site, const QString &dataFolder,
                     std::function<void(const QString &)> say, QObject *parent)
    : QObject(parent), m_client(client), m_site(std::move(site)), m_say(std::move(say)),
      m_served(dataFolder)
{
    // The clock behind identifiedMs and daySentMs, which are spans since this start; the times in
    // the day itself are wall-clock times, and the two must not be mixed.
    m_clock.start();
    connect(&m_client, &MqttClient::connected, this, &Publisher::republish);
    m_look.setInterval(LookMs);
    connect(&m_look, &QTimer::timeout, this, &Publisher::look);
    m_look.start();
    // The first character of a batch starts the timer and later ones do not restart it, so steady
    // keying cannot put off the echo.
    m_echo.setSingleShot(true);
    m_echo.setInterval(EchoBatchMs);
    connect(&m_echo, &QTimer::timeout, this, &Publisher::flushEcho);
}

void Publisher::addUnit(int number, UnitConnection *unit, KeyingWatch *keying)
{
    // Creates the entry. The handlers below capture the number and look the entry up at each call
    // instead of holding this reference.
    Watched &watched = m_units[number];
    watched.number = number;
    watched.unit = unit;
    watched.keying = keying;
    const auto changed = [this, number] {
        if (m_units.contains(number))
            refresh(m_units[number], false);
    };
    connect(unit, &UnitConnection::stateChanged, this,
            [this, number, changed](UnitConnection::State state) {
                // Connected, it is still being identified until its memories are read.
                if (state != UnitConnection::State::Connected)
                    m_units[number].identifiedMs = -1;
                changed();
            });
    // Only notes the time; the refresh comes with the state change, the parameters or the next
    // look.
    connect(unit, &UnitConnection::identified, this, [this, number] { identifying(number); });
    connect(unit, &UnitConnection::parametersRead, this, changed);
    if (keying) {
        // The last keyed time the state tells moves with the watch's state and each message.
        const auto keyingChanged = [this, number, changed] {
            Watched &w = m_units[number];
            if (w.keying)
                w.lastKeyed = w.keying->status().lastKeyed;
            changed();
        };
        connect(keying, &KeyingWatch::statusChanged, this, keyingChanged);
        connect(keying, &KeyingWatch::entryLogged, this,
                [this, number, keyingChanged](const KeyedEntry &entry) {
                    Watched &w = m_units[number];
                    // The log line goes out at once and is not retained, so a reader that
                    // subscribes later does not get it from the broker.
                    if (!w.level.isEmpty())
                        send(unitTopic(m_site, w.level, "log"), logPayload(entry), false);
                    // Counts the message only if it was keyed by the unit now on this port; a late
                    // entry of the unit before it would otherwise land in the wrong day.
                    if (unitLevel(entry.serial) == w.level)
                        w.day.mark(entry.start.toMSecsSinceEpoch(), entry.durationMs);
                    keyingChanged();
                });
    }
    connect(unit, &UnitConnection::keyed, this, [this, number](QChar character) {
        Watched &w = m_units[number];
        // Characters are dropped while the unit has no topic to go to, and once 4096 are waiting,
        // until flushEcho() empties the buffer.
        if (w.level.isEmpty() || w.echo.size() >= 4096)
            return;
        w.echo += character;
        if (!m_echo.isActive())
            m_echo.start();
    });
    if (keying)
        watched.lastKeyed = keying->status().lastKeyed;
    // What the unit told before the signals were connected is picked up here.
    refresh(watched, false);
}

// The same unit's watch, with nothing published yet.
Publisher::Watched Publisher::afresh(const Watched &watched)
{
    // The level, the kept payloads, the waiting echo and the day are left at their defaults. With
    // an empty level, the next refresh() treats the unit as newly seen.
    Watched fresh;
    fresh.number = watched.number;
    fresh.unit = watched.unit;
    fresh.keying = watched.keying;
    return fresh;
}

// The unit told who it is: nothing of it is sent until its reads are done.
void Publisher::identifying(int number)
{
    Watched &w = m_units[number];
    // Ignored for a unit that is already connected, so a published unit is not put on hold again.
    if (w.unit && w.unit->state() != UnitConnection::State::Connected)
        w.identifiedMs = m_clock.elapsed();
}

bool Publisher::holding(const Watched &watched) const
{
    // Identified at 2000 ms on m_clock, a unit is held until 16999 ms; at 17000 ms the difference
    // is SettleMs and the hold ends. With -1 there is no hold.
    return watched.identifiedMs >= 0 && m_clock.elapsed() - watched.identifiedMs < SettleMs;
}

// Connected, with its parameters and (for a watched beacon) its memories read, or SettleMs
// after its identification began when they could not be read.
bool Publisher::settled(const Watched &watched) const
{
    // Uses unit without a check, so callers test the pointer first. Without a keying watch, being
    // connected is enough.
    return watched.unit->state() == UnitConnection::State::Connected &&
           (!watched.keying || watched.keying->memoriesKnown() || !holding(watched));
}

UnitConnection *Publisher::unitAt(const QString &level, int *number) const
{
    for (const Watched &watched : m_units) {
        // An empty level matches nothing, since the units that have not told their serial number
        // all have one. When no unit matches, number is left untouched.
        if (!level.isEmpty() && watched.level == level) {
            if (number)
                *number = watched.number;
            return watched.unit;
        }
    }
    return nullptr;
}

// Runs at every connection to the broker. Absent units come last and are skipped until the
// start-up scan is done.
void Publisher::republish()
{
    m_say(QStringLiteral("broker: connected, publishing site %1").arg(m_site));
    send(siteTopic(m_site, "status"), "online", true);
    for (Watched &watched : m_units)
        refresh(watched, true);
    publishAbsent();
}

void Publisher::unitsStarted()
{
    // Set before the call, which tests it. If the broker is away now, republish() does this work
    // when it connects.
    m_started = true;
    publishAbsent();
}

// Each remembered unit that is not on the site, as away.
void Publisher::publishAbsent()
{
    if (!m_started || !m_client.isConnected())
        return;
    const QMap<QString, UnitReport> served = m_served.all();
    for (auto it = served.cbegin(); it != served.cend(); ++it) {
        // Without this test, the away state would replace the live one of a unit that is here, as
        // both use the same retained topic.
        if (onSite(it.key()))
            continue;
        // Starts from the last report kept, so the model and firmware are still told, and changes
        // only what says whether the unit is there.
        UnitReport away = it.value();
        away.connection = QStringLiteral("waiting");
        away.keying = QStringLiteral("away");
        send(unitTopic(m_site, it.key(), "state"), statePayload(away), true);
        for (const DiscoveryMessage &message : discoveryMessages(m_site, it.key(), away))
            send(message.topic, message.payload, true);
    }
}

// A unit of the site is published under level, or will be once its reads are done.
bool Publisher::onSite(const QString &level) const
{
    // The pointer is tested before settled(), which uses it. A unit being identified counts as
    // here, so it is not announced as away moments before its first state.
    for (const Watched &w : m_units)
        if (w.unit && w.level == level && (w.published || holding(w) || settled(w)))
            return true;
    return false;
}

// The refusals come before anything is cleared, so a refused call changes nothing on the broker or
// on disk.
bool Publisher::forget(const QString &level, QString *why)
{
    int number = 0;
    // A unit in the Waiting state keeps its entry and level but counts as unplugged, so it may be
    // forgotten. number stays 0 when no entry has this level.
    if (UnitConnection *unit = unitAt(level, &number);
        unit && unit->state() != UnitConnection::State::Waiting) {
        *why = QStringLiteral("unit %1 is on this site: unplug it first").arg(level);
        return false;
    }
    const QMap<QString, UnitReport> served = m_served.all();
    if (!served.contains(level)) {
        *why = QStringLiteral("unit %1 was never served here").arg(level);
        return false;
    }
    if (!m_client.isConnected()) {
        *why = QStringLiteral("the broker is away: try again once it is back");
        return false;
    }
    // Needs the remembered report, so it runs before the unit is dropped from m_served.
    clearUnitTopics(m_client, m_site, level, served[level]);
    // With published reset, refresh() finds an unsettled, unpublished unit and sends nothing;
    // otherwise a later refresh could put the retained state back.
    if (number != 0)
        m_units[number] = afresh(m_units[number]);
    if (!m_served.forget(level, why))
        return false;
    m_say(QStringLiteral("broker: unit %1 forgotten, its retained topics cleared").arg(level));
    return true;
}

// Also ends a hold that ran out: SettleMs passing raises no signal, so the refresh after it comes
// from here.
void Publisher::look()
{
    for (Watched &watched : m_units)
        refresh(watched, false);
}

// Uses unit without a check; refresh() has made sure that it is there.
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
    if (m_extra)
        report.extra = m_extra(watched.number);
    if (watched.keying) {
        report.keying = keyingStateName(watched.keying->status().state);
        // Taken from the entry, not from the watch, whose time may move on between the moments at
        // which the state is meant to change.
        report.lastKeyed = watched.lastKeyed;
    }
    return report;
}

// everything sends each payload even if it equals the last one; it is set after a reconnect, for a
// new unit and at a first publication.
void Publisher::refresh(Watched &watched, bool everything)
{
    if (!watched.unit)
        return;
    const UnitConnection &unit = *watched.unit;
    const QString level = unitLevel(unit.unit().serialText);
    // Without a serial number there is no topic to publish under.
    if (level.isEmpty())
        return;
    if (level != watched.level) {
        if (watched.published) {
            // Another unit came on this port: the one before is away.
            UnitReport gone = report(watched);
            gone.serial = watched.level;
            gone.connection = QStringLiteral("waiting");
            gone.keying = QStringLiteral("away");
            send(unitTopic(m_site, watched.level, "state"), statePayload(gone), true);
        }
        // identifiedMs is carried over because the identification began before the new serial
        // number was seen here; without it the hold would be lost. The level is set before
        // fillDay(), which reads the log by it.
        Watched fresh = afresh(watched);
        fresh.level = level;
        fresh.identifiedMs = watched.identifiedMs;
        fresh.lastKeyed = watched.keying ? watched.keying->status().lastKeyed : QDateTime();
        fillDay(fresh);
        watched = fresh;
        everything = true;
    }
    // A unit never published, or still on hold, returns without sending. One published before and
    // now lost gets its state and day updated, while its memories and settings stay on the broker
    // as they were.
    if (!settled(watched)) {
        // Being identified, or never yet known: nothing true to tell.
        if (!watched.published || holding(watched))
            return;
        // Lost, or in a firmware run: its state alone, as it is.
        const QByteArray state = statePayload(report(watched));
        if (everything || state != watched.state) {
            watched.state = state;
            send(unitTopic(m_site, level, "state"), state, true);
        }
        publishDay(watched, everything);
        return;
    }
    everything = everything || !watched.published;
    watched.published = true;
    // The hold is over, so a later loss of the unit is told at once.
    watched.identifiedMs = -1;
    if (everything && watched.keying) // the watch has taken this unit's own keying by now
        watched.lastKeyed = watched.keying->status().lastKeyed;
    const UnitReport now = report(watched);
    const QByteArray state = statePayload(now);
    QList<MemoryReport> memories;
    // Slots are numbered from 1, and slotText and slotRepeat are indexed by that same number.
    for (int slot = 1; slot <= 4; ++slot)
        memories.append({slot, unit.unit().slotText[slot], unit.unit().slotRepeat[slot]});
    const QByteArray memoryPayload = memoriesPayload(memories);
    const QByteArray config =
        configPayload(unit.unit().outputMode, unit.unit().speedReverse != 0, unit.toneFrequency());
    // The unit is also remembered here, even while the broker is away, so the kept report follows
    // the state and is not written at every look. A failure to keep it is logged and does not stop
    // the publishing.
    if (everything || state != watched.state) {
        watched.state = state;
        send(unitTopic(m_site, level, "state"), state, true);
        if (QString why; !m_served.remember(level, now, &why))
            m_say(QStringLiteral("broker: the units served are not kept: %1").arg(why));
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
    // Widening everything here, after the three payloads above, resends only the discovery and the
    // day.
    everything = everything || device != watched.device;
    watched.device = device;
    if (everything)
        for (const DiscoveryMessage &message : discoveryMessages(m_site, level, now))
            send(message.topic, message.payload, true);
    publishDay(watched, everything);
}

// The unit's keyed minutes of the last day, from its keying log.
void Publisher::fillDay(Watched &watched) const
{
    // Marks the border between two sources: publishDay() adds a last keyed time only from this
    // moment on, as earlier ones come from the log.
    watched.dayFilledMs = QDateTime::currentMSecsSinceEpoch();
    watched.day.slide(watched.dayFilledMs);
    if (const KeyingWatch *keying = watched.keying)
        watched.day.fill(
            [keying](const QDateTime &since, bool *more) {
                return keying->entries(since, KeyingLog::MaxRead, more);
            },
            watched.level);
}

void Publisher::publishDay(Watched &watched, bool everything)
{
    // Moves the window to now at each call, also when nothing is sent, so that the mark below
    // falls inside it.
    watched.day.slide(QDateTime::currentMSecsSinceEpoch());
    const KeyingStatus keying = watched.keying ? watched.keying->status() : KeyingStatus();
    // The message keying now; a last keyed time from before the day was read is in the log, or
    // is the unit's that was on the port before.
    if (const qint64 ms = keying.lastKeyed.toMSecsSinceEpoch();
        keying.lastKeyed.isValid() && ms >= watched.dayFilledMs)
        watched.day.mark(ms);
    // A first day, with daySentMs at -1, and a forced one pass at once.
    if (!everything && watched.daySentMs >= 0 && m_clock.elapsed() - watched.daySentMs < DayEveryMs)
        return;
    DayReport day{QDateTime::fromMSecsSinceEpoch(watched.day.toMs(), Qt::UTC),
                  watched.day.bytes(),
                  keying.silenceAfterMs,
                  {}};
    if (m_dayExtra)
        day.heard = m_dayExtra(watched.number, watched.day.toMs());
    QByteArray payload = dayPayload(day);
    // The part from m_dayExtra is given up when the payload is too large, and the payload is built
    // again without it.
    if (payload.size() > MaxDayPayload) { // the keyed minutes at least
        day.heard = {};
        payload = dayPayload(day);
    }
    // Returns without touching daySentMs, so once the interval has passed a change goes out at the
    // next refresh instead of after another full wait.
    if (!everything && payload == watched.dayPayload)
        return;
    watched.dayPayload = payload;
    watched.daySentMs = m_clock.elapsed();
    send(unitTopic(m_site, watched.level, "day"), payload, true);
}

QByteArray Publisher::logPayload(const KeyedEntry &entry)
{
    return QJsonDocument(QJsonObject{{"start", timeJson(entry.start)},
                                     {"ms", entry.durationMs},
                                     {"text", entry.text}})
        .toJson(QJsonDocument::Compact);
}

void Publisher::publishEvent(int number, const char *leaf, const QByteArray &payload)
{
    // constFind() does not create an entry for an unknown number, as m_units[number] would.
    const auto found = m_units.constFind(number);
    if (found != m_units.cend() && !found->level.isEmpty())
        send(unitTopic(m_site, found->level, leaf), payload, false);
}

void Publisher::flushEcho()
{
    for (Watched &watched : m_units) {
        if (watched.echo.isEmpty())
            continue;
        // The level cannot be empty here: characters are collected only under a level, and
        // afresh() drops both together.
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
