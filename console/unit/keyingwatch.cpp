// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/keyingwatch.h"

#include "protocol/commands.h"
#include "protocol/replies.h"
#include "unit/unitactions.h"

#include <QDebug>

namespace vesk {

namespace {

// Turns a unit's echoed characters into logged messages and a keying state. Connection signals and
// a one-second tick feed the handlers, which pass characters through the splitter, hand finished
// messages to closeEntry(), and then call update(). That derives the state afresh from the
// connection, the memories, the bound and the last keyed time, and announces it only when
// something shown has changed. Memory replies are picked up from the passing lines, not from the
// action that asks for them.
constexpr int TickMs = 1000;

qint64 systemClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QDateTime utc(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

KeyingWatch::KeyingWatch(UnitConnection &unit, std::unique_ptr<KeyingLog> log, QObject *parent)
    : QObject(parent), m_unit(unit), m_log(std::move(log)), m_clock(systemClock)
{
    qRegisterMetaType<vesk::KeyingStatus>();
    qRegisterMetaType<vesk::KeyedEntry>();
    if (m_log) {
        if (const std::optional<KeyedEntry> last = m_log->last()) {
            // The last keyed moment is the end of the message, not its start: a start at 10000 ms
            // lasting 2500 ms gives 12500.
            m_lastKeyedMs = last->start.toMSecsSinceEpoch() + last->durationMs;
            m_lastMessage = last->text;
            m_serial = last->serial.trimmed();
        }
    }
    // The open message is closed before update(), so one statusChanged carries both the new state
    // and the final message.
    connect(&unit, &UnitConnection::stateChanged, this, [this](UnitConnection::State state) {
        if (state == UnitConnection::State::Connected)
            connected();
        else
            closeEntry(m_splitter.close());
        update();
    });
    connect(&unit, &UnitConnection::keyed, this, &KeyingWatch::keyed);
    connect(&unit, &UnitConnection::lineReceived, this, &KeyingWatch::lineReceived);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        // No character arrives to end the last message of a transmission, so the tick has to close
        // it.
        closeEntry(m_splitter.idle(m_clock()));
        update();
    });
    m_tick.start(TickMs);
    // A unit connected before the watch existed sends no further stateChanged, so its connect is
    // handled here.
    if (unit.state() == UnitConnection::State::Connected)
        connected();
    // State and shown status are seeded without a signal; statusChanged later reports differences
    // from this baseline.
    m_state = derivedState();
    m_stateSinceMs = m_clock();
    m_shown = status();
}

KeyingWatch::~KeyingWatch()
{
    // Goes straight to the log, not through closeEntry(), so no signal leaves an object being
    // destroyed.
    if (const std::optional<KeyedEntry> entry = m_splitter.close(); entry && m_log)
        m_log->append(*entry);
}

void KeyingWatch::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void KeyingWatch::setSilenceAfter(std::optional<qint64> ms)
{
    m_silenceAfterMs = ms;
    update();
}

// A fresh power-up: its memories are read anew, and the unit has a bound's time to key.
void KeyingWatch::connected()
{
    followSerial(m_unit.unit().serialText.trimmed());
    m_presentSinceMs = m_clock();
    // The old texts and intervals stay in m_memories; clearing these flags is what keeps them from
    // being used.
    m_textKnown.fill(false);
    m_repeatKnown.fill(false);
    if (m_readsMemories)
        readMemories();
}

void KeyingWatch::followSerial(const QString &serial)
{
    // An empty serial number does not tell units apart, so the last keyed time and message are
    // kept.
    if (serial.isEmpty() || serial == m_serial)
        return;
    m_serial = serial;
    m_lastKeyedMs.reset();
    m_lastMessage.clear();
    if (const std::optional<KeyedEntry> last = m_log ? m_log->lastOf(serial) : std::nullopt) {
        m_lastKeyedMs = last->start.toMSecsSinceEpoch() + last->durationMs;
        m_lastMessage = last->text;
    }
}

void KeyingWatch::readMemories()
{
    m_unit.enqueue(
        [](UnitConnection &unit) {
            for (int slot = 1; slot <= UnitMemoryCount; ++slot) {
                unit.ask(command::slotText(slot));
                unit.ask(command::slotRepeat(slot));
            }
        },
        [](const std::optional<UnitFailure> &failure) {
            // A unit that went away is read again at its next connect.
            if (failure && failure->kind != UnitFailure::Kind::Away)
                qInfo().noquote() << "keying watch: the memories were not read:"
                                  << failure->message;
        });
}

void KeyingWatch::keyed(QChar character)
{
    // One clock reading serves both the splitter and the last keyed time, so the two agree.
    const qint64 now = m_clock();
    closeEntry(m_splitter.add(character, now, m_speed, m_unit.unit().serialText));
    m_lastKeyedMs = now;
    update();
}

// Memories and speed as the unit reports them, read with the receive handler's rules.
void KeyingWatch::lineReceived(const QString &line)
{
    const std::optional<RecordKey> key = recordKeyOf(line);
    if (!key || isIdentificationLine(line))
        return;
    SharedState reported;
    MainValues main;
    // The line ending is put back because interpretRead() takes text as it comes from the port.
    // Fresh locals hold this one reply's values only.
    interpretRead(line + QStringLiteral("\r\n"), reported, main);
    const int slot = key->slot;
    // Guards the array accesses below. Replies are indexed by slot, the watch's arrays from zero:
    // "J" for slot 3 goes from slotText[3] to m_memories[2].
    const bool memorySlot = slot >= 1 && slot <= UnitMemoryCount;
    if (key->letter == u'O') {
        m_speed = reported.speed;
    } else if (key->letter == u'J' && memorySlot) {
        m_memories[slot - 1].text = reported.slotText[slot];
        m_textKnown[slot - 1] = true;
    } else if (key->letter == u'K' && memorySlot) {
        m_memories[slot - 1].repeat = reported.slotRepeat[slot];
        m_repeatKnown[slot - 1] = true;
    } else {
        return;
    }
    update();
}

void KeyingWatch::closeEntry(std::optional<KeyedEntry> entry)
{
    if (!entry)
        return;
    // A failed write costs only a warning; the message still becomes the last one and is still
    // announced.
    if (m_log && !m_log->append(*entry))
        qWarning().noquote() << "keying log:" << m_log->error();
    m_lastMessage = entry->text;
    emit entryLogged(*entry);
}

bool KeyingWatch::memoriesKnown() const
{
    // Text and interval come in separate replies, so seven of the eight still count as unknown.
    for (int i = 0; i < UnitMemoryCount; ++i)
        if (!m_textKnown[i] || !m_repeatKnown[i])
            return false;
    return true;
}

qint64 KeyingWatch::boundMs() const
{
    // A set bound applies even before the memories are read; otherwise 0 stands for no bound yet.
    if (m_silenceAfterMs)
        return *m_silenceAfterMs;
    return memoriesKnown() ? silenceBoundMs(m_memories, m_speed) : 0;
}

KeyingState KeyingWatch::derivedState() const
{
    // Left empty while the memories are unknown, which is different from false, where none
    // repeats.
    std::optional<bool> anyRepeating;
    if (memoriesKnown())
        anyRepeating = std::any_of(m_memories.cbegin(), m_memories.cend(),
                                   [](const BeaconMemory &memory) { return repeats(memory); });
    const bool present = m_unit.state() == UnitConnection::State::Connected;
    return keyingState({present, anyRepeating, boundMs(), m_lastKeyedMs, m_presentSinceMs},
                       m_clock());
}

KeyingStatus KeyingWatch::status() const
{
    return {m_state, utc(m_stateSinceMs), m_lastKeyedMs ? utc(*m_lastKeyedMs) : QDateTime(),
            m_lastMessage, boundMs()};
}

void KeyingWatch::update()
{
    const KeyingState state = derivedState();
    if (state != m_state) {
        m_state = state;
        m_stateSinceMs = m_clock();
    }
    const KeyingStatus current = status();
    if (current.state == m_shown.state && current.lastMessage == m_shown.lastMessage &&
        current.silenceAfterMs == m_shown.silenceAfterMs)
        return;
    // Stored before the signal, so a slot that calls update() does not set off the same
    // announcement again.
    m_shown = current;
    emit statusChanged(current);
}

QList<KeyedEntry> KeyingWatch::entries(const QDateTime &since, int max, bool *more) const
{
    if (!m_log) {
        if (more)
            *more = false;
        return {};
    }
    return m_log->entries(since, max, more);
}

} // namespace vesk
