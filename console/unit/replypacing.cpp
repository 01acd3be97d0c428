// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/replypacing.h"

#include "protocol/commands.h"

namespace vesk {

ReplyPacing::ReplyPacing(SerialPort &port, QObject *parent) : UnitPacing(parent), m_port(port)
{
    begin(UnitPlace{});
}

void ReplyPacing::setReplyTimeout(int ms)
{
    m_replyMs = ms;
    m_session->setReplyTimeout(ms);
}

void ReplyPacing::setTrace(QIODevice *trace)
{
    m_trace = trace;
    m_session->setTrace(trace);
}

void ReplyPacing::begin(const UnitPlace &)
{
    // The old session may still be on the stack of a wait when the port is taken back inside
    // an action: it goes once the event loop is back at that level.
    if (m_session) {
        m_sentBefore = sentAnything();
        disconnect(&m_port, nullptr, m_session.get(), nullptr);
        m_session.release()->deleteLater();
    }
    m_session = std::make_unique<Session>(m_port);
    m_session->setReplyTimeout(m_replyMs);
    m_session->setTrace(m_trace);
    connect(m_session.get(), &Session::keyed, this, &UnitPacing::keyed);
    connect(m_session.get(), &Session::lineReceived, this, &UnitPacing::lineReceived);
}

bool ReplyPacing::waitForIdentification()
{
    return m_session->waitForIdentification(m_identifyMs);
}

bool ReplyPacing::identified() const
{
    return m_port.isOpen() && m_session->identified() && m_session->lostReason().isEmpty();
}

bool ReplyPacing::readParameters()
{
    for (const char letter : {'L', 'M', 'N', 'O'})
        if (!m_session->request(command::request(letter)))
            return false;
    return true;
}

bool ReplyPacing::reopened()
{
    begin(UnitPlace{});
    return m_session->waitForIdentification(m_identifyMs);
}

void ReplyPacing::finish()
{
    m_session->finish();
    m_sentBefore = true; // the port goes to a program that may write anything
}

} // namespace vesk
