// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/linkexchange.h"

#include "protocol/commands.h"

#include <QElapsedTimer>

namespace vesk {

// Turns the command link into blocking request and reply calls. A request notes the key of the
// reply it needs, sends its line and waits, while received() compares the key of each incoming
// record with it and ends the wait. A failed write or a missing reply throws UnitFailure.
LinkExchange::LinkExchange(CommandLink &link, SharedState &shared, MainValues &main,
                           QObject *parent)
    : QObject(parent), m_link(link), m_shared(shared), m_main(main)
{
}

void LinkExchange::received(const QString &text)
{
    for (const QStringView record : recordsOf(text)) {
        const std::optional<RecordKey> key = recordKeyOf(record);
        if (!key)
            continue;
        if (key->letter == u'K' && key->slot >= 0 && key->slot < SharedState::SlotCount)
            m_repeats[key->slot] = slotRepeatOf(record.mid(2));
        if (m_awaited && *key == *m_awaited)
            m_answered = true;
    }
}

void LinkExchange::send(const QByteArray &line)
{
    if (!m_link.write(line))
        throw UnitFailure{UnitFailure::Kind::NoAnswer,
                          QStringLiteral("the device could not be reached.")};
    // The first letter picks the pause, so a line must not be empty.
    m_link.Delay(exchangeOf(line.at(0)).pauseMs);
}

void LinkExchange::ask(const QByteArray &line)
{
    // Set before sending, since the reply may already arrive during the pause inside send().
    m_awaited = replyKeyOf(line);
    m_answered = false;
    send(line);
    QElapsedTimer waited;
    // Started after send()'s pause; a Delay cut short at 500 ms leaves 1500 ms for the next.
    waited.start();
    // The receive handler's own wait ends each pause as a reply is read.
    while (!m_answered && waited.elapsed() < ReplyWaitMs)
        m_link.Delay(int(ReplyWaitMs - waited.elapsed()));
    m_awaited.reset();
    if (!m_answered)
        throw UnitFailure{UnitFailure::Kind::NoAnswer,
                          QStringLiteral("the device did not answer \"%1\" within %2 s.")
                              .arg(QString::fromLatin1(line.trimmed()))
                              .arg(ReplyWaitMs / 1000)};
}

void LinkExchange::tell(const QByteArray &line)
{
    send(line);
}

void LinkExchange::readParameters()
{
    for (const char letter : {'L', 'M', 'N', 'O'})
        ask(command::request(letter));
}

std::optional<qint32> LinkExchange::slotRepeat(int slot) const
{
    if (slot < 0 || slot >= SharedState::SlotCount)
        return std::nullopt;
    // Still empty when no K record for the slot has come.
    return m_repeats[slot];
}

} // namespace vesk
