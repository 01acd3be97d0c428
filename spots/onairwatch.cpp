// SPDX-License-Identifier: GPL-3.0-or-later
#include "onairwatch.h"

#include "onairjson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>

namespace vesk::spots {

namespace {

// Derives one unit's on-air status from its call, its keying state, the feed's uptime and the
// spots handed to take(), and publishes it when it changes. The tick, keying changes, parameter
// reads and spots taken all end in update(), which compares a fresh result of derived() with
// m_status and does nothing further when they are equal. A difference is stored, marked for
// writing and then signalled. The state file is written later, by the tick or the destructor, from
// the stored status. The current time is read through m_clock throughout.
BeaconMemories memoriesOf(const SharedState &unit)
{
    BeaconMemories memories;
    // The unit's slots count from 1 and the memories from 0, so slot 1 goes to memories[0] and
    // slot 4 to memories[3].
    for (int slot = 1; slot <= 4; ++slot)
        memories[slot - 1] = {unit.slotText[slot], unit.slotRepeat[slot]};
    return memories;
}

} // namespace

OnAirWatch::OnAirWatch(UnitConnection &unit, const KeyingWatch *keying, const SpotFeed *feed,
                       OnAirConfig config, std::unique_ptr<HeardLog> log, QString stateFolder,
                       QObject *parent)
    : QObject(parent), m_unit(unit), m_keying(keying), m_feed(feed), m_config(std::move(config)),
      m_log(std::move(log)), m_stateFolder(std::move(stateFolder)),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // No call has been derived yet at this point, so entries are loaded whatever their call, and
    // derived() sorts them out by call later.
    if (m_log) {
        m_last = m_log->last();
        m_recent = m_log->entries(
            QDateTime::fromMSecsSinceEpoch(m_clock() - BestSnrWindowMs, Qt::UTC), MaxRecent);
        m_day.fill([this](const QDateTime &since,
                          bool *more) { return m_log->entries(since, HeardLog::MaxRead, more); },
                   m_clock());
    }
    // update() carries since over while the state stays the same, so the starting state needs a
    // time of its own.
    m_status.since = QDateTime::fromMSecsSinceEpoch(m_clock(), Qt::UTC);
    m_status.unheardAfterMs = m_config.unheardAfterMs;
    m_tick.setInterval(1000);
    // update() runs first, so a change that this tick finds is written in the same tick. Several
    // changes within a second become one write of the latest status.
    connect(&m_tick, &QTimer::timeout, this, [this] {
        update();
        if (m_stateToWrite) {
            m_stateToWrite = false;
            writeState();
        }
    });
    m_tick.start();
    if (m_keying)
        connect(m_keying, &KeyingWatch::statusChanged, this, &OnAirWatch::update);
    connect(&m_unit, &UnitConnection::parametersRead, this, &OnAirWatch::update);
}

OnAirWatch::~OnAirWatch()
{
    // writeState() uses m_status and m_stateSerial, both kept by update(), and so reads nothing
    // from m_unit here.
    if (m_stateToWrite)
        writeState();
}

void OnAirWatch::setClock(Clock clock)
{
    m_clock = std::move(clock);
    update();
}

void OnAirWatch::take(const Spot &spot)
{
    // The comparison is with the call of the last derived status. sameCall() is false for an empty
    // beacon call, so a unit without a call takes no spots.
    if (!sameCall(spot.call, m_status.call.call))
        return;
    const HeardEntry entry = heardEntryOf(spot, QDateTime::fromMSecsSinceEpoch(m_clock(), Qt::UTC));
    if (m_log)
        m_log->append(entry);
    m_last = entry;
    m_recent.append(entry);
    m_day.add(entry);
    if (m_recent.size() > MaxRecent)
        m_recent.removeFirst();
    // The entry is stored by now but the status is not derived yet: a directly connected receiver
    // that asks for status() here still gets the previous one.
    emit heard(entry);
    update();
}

QList<HeardEntry> OnAirWatch::entries(const QDateTime &since, int max, bool *more) const
{
    if (more)
        *more = false;
    return m_log ? m_log->entries(since, max, more) : QList<HeardEntry>{};
}

OnAirStatus OnAirWatch::derived() const
{
    const qint64 now = m_clock();
    OnAirStatus status;
    status.unheardAfterMs = m_config.unheardAfterMs;
    status.feed = m_feed != nullptr;
    status.call = beaconCallOf(m_config.calls, m_unit.unit().serialText, memoriesOf(m_unit.unit()));
    if (m_last && sameCall(m_last->call, status.call.call))
        status.lastHeard = m_last;
    // The -99 stands in only until the first match and is the lowest report parseSpotLine()
    // accepts, so it cannot beat a real one: 12, 15 and 9 give 15. With no match the value stays
    // empty.
    for (const HeardEntry &entry : m_recent)
        if (now - entry.time.toMSecsSinceEpoch() <= BestSnrWindowMs &&
            sameCall(entry.call, status.call.call))
            status.bestSnrHourDb = std::max(status.bestSnrHourDb.value_or(-99), entry.snrDb);
    OnAirFacts facts;
    facts.callKnown = !status.call.call.isEmpty();
    facts.feedUpSinceMs = m_feed ? m_feed->upSinceMs() : std::nullopt;
    // Keying counts only while the unit is connected; otherwise keyingSinceMs is left unset,
    // whatever the keying watch last reported.
    if (m_keying && m_unit.state() == UnitConnection::State::Connected) {
        const KeyingStatus keying = m_keying->status();
        if (keying.state == KeyingState::Keying)
            facts.keyingSinceMs = keying.since.toMSecsSinceEpoch();
    }
    if (status.lastHeard)
        facts.lastHeardMs = status.lastHeard->time.toMSecsSinceEpoch();
    facts.unheardAfterMs = m_config.unheardAfterMs;
    status.state = onAirState(facts, now);
    return status;
}

void OnAirWatch::update()
{
    // The list is oldest first, so trimming stops at the first entry young enough. An entry
    // exactly BestSnrWindowMs old stays, in agreement with the <= in derived().
    while (!m_recent.isEmpty() &&
           m_clock() - m_recent.first().time.toMSecsSinceEpoch() > BestSnrWindowMs)
        m_recent.removeFirst();
    m_day.slide(m_clock());
    OnAirStatus now = derived();
    // A new call or a better report alone does not restart since; only a different state does.
    now.since = now.state == m_status.state ? m_status.since
                                            : QDateTime::fromMSecsSinceEpoch(m_clock(), Qt::UTC);
    if (now == m_status)
        return;
    // Stored before the signal, so that receivers that call status() see the new value.
    m_status = now;
    m_stateToWrite = true;
    m_stateSerial = m_unit.unit().serialText.trimmed();
    emit statusChanged(m_status);
}

void OnAirWatch::writeState() const
{
    const QString &serial = m_stateSerial;
    if (m_stateFolder.isEmpty() || serial.isEmpty())
        return;
    QDir().mkpath(m_stateFolder);
    // Written beside it and renamed over it, so that a reader never sees half of it; not
    // synced to the disk, which would hold the event loop up.
    const QString path = heardStatePath(m_stateFolder, serial);
    QFile file(path + QStringLiteral(".new"));
    QJsonObject state = onAirJson(m_status);
    state.insert(QStringLiteral("serial"), serial);
    state.insert(QStringLiteral("updated"),
                 heardTimeJson(QDateTime::fromMSecsSinceEpoch(m_clock(), Qt::UTC)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const QByteArray bytes = QJsonDocument(state).toJson(QJsonDocument::Compact);
    // QFile buffers its writes, so an error may show only at flush(). After a short or failed
    // write the rename is skipped and the previous state file stays as it was.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (written)
        std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData());
}

} // namespace vesk::spots
