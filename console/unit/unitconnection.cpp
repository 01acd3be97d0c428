// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/unitconnection.h"

#include "protocol/commands.h"

#include <QTimer>

namespace vesk {

QString UnitPlace::name() const
{
    return device.isEmpty() ? QStringLiteral("COM%1").arg(comPort) : device;
}

QString stateName(UnitConnection::State state)
{
    switch (state) {
    case UnitConnection::State::Connected:
        return QStringLiteral("connected");
    case UnitConnection::State::Firmware:
        return QStringLiteral("firmware");
    case UnitConnection::State::Waiting:
        break;
    }
    return QStringLiteral("waiting");
}

UnitConnection::UnitConnection(std::unique_ptr<SerialPort> port, UnitPlace place,
                               std::unique_ptr<Session> session, QObject *parent)
    : QObject(parent), m_port(std::move(port)), m_place(std::move(place)),
      m_since(QDateTime::currentDateTimeUtc())
{
    qRegisterMetaType<vesk::UnitConnection::State>();
    m_opened = session != nullptr;
    if (session)
        adoptSession(std::move(session));
    else
        newSession();
    connect(m_port.get(), &SerialPort::lost, this, &UnitConnection::lostPort);
    connect(&m_watch, &PortWatch::look, this, &UnitConnection::look);
}

UnitConnection::~UnitConnection()
{
    // Queued actions never run; their callers hear that the unit is gone.
    auto queue = std::move(m_queue);
    for (Queued &queued : queue)
        queued.finished(UnitFailure{UnitFailure::Kind::Away, QStringLiteral("the server stops")});
}

bool UnitConnection::start()
{
    m_trying = true;
    const bool ready = connectUnit();
    m_trying = false;
    if (!ready)
        m_watch.lost(QString());
    return ready;
}

bool UnitConnection::connectUnit()
{
    // A scan hands over a port on which the unit has just identified itself; every other trial
    // opens the port and starts a fresh conversation, as the unit starts afresh after a reset.
    const bool handedOver =
        m_port->isOpen() && m_session->identified() && m_session->lostReason().isEmpty();
    if (!handedOver) {
        m_port->close();
        const bool opened = m_opened ? m_port->reopen()
                            : m_open ? m_open(*m_port)
                                     : m_port->open(m_place.comPort);
        m_opened = m_opened || opened;
        if (!opened)
            return false;
        newSession();
        if (!m_session->waitForIdentification(m_identifyMs)) {
            m_port->close();
            return false;
        }
    }
    emit identified();
    try {
        readParameters();
    } catch (const UnitFailure &) {
        m_port->close();
        return false;
    }
    setState(State::Connected);
    return true;
}

void UnitConnection::newSession()
{
    adoptSession(std::make_unique<Session>(*m_port));
}

void UnitConnection::adoptSession(std::unique_ptr<Session> session)
{
    // The old session is still on the stack of a wait when the port is taken back inside an
    // action: it goes once the event loop is back at that level.
    if (m_session) {
        disconnect(m_port.get(), nullptr, m_session.get(), nullptr);
        m_session.release()->deleteLater();
    }
    m_session = std::move(session);
    m_session->setReplyTimeout(m_replyTimeoutMs);
    connect(m_session.get(), &Session::keyed, this, &UnitConnection::keyed);
}

void UnitConnection::setReplyTimeout(int ms)
{
    m_replyTimeoutMs = ms;
    m_session->setReplyTimeout(ms);
}

void UnitConnection::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    m_since = QDateTime::currentDateTimeUtc();
    emit stateChanged(state);
}

void UnitConnection::lostPort(const QString &)
{
    if (m_state != State::Connected)
        return;
    m_watch.lost(unit().serialText);
    setState(State::Waiting);
}

void UnitConnection::look()
{
    if (m_running) {
        m_watch.tried(false); // an action holds the port's conversation: look again later
        return;
    }
    m_trying = true;
    const bool ready = connectUnit();
    m_trying = false;
    m_watch.tried(ready);
    schedulePump();
}

void UnitConnection::enqueue(Action action, Finished finished)
{
    m_queue.push_back({std::move(action), std::move(finished)});
    schedulePump();
}

void UnitConnection::schedulePump()
{
    if (m_pumpScheduled || m_queue.empty())
        return;
    m_pumpScheduled = true;
    QTimer::singleShot(0, this, &UnitConnection::pump);
}

void UnitConnection::pump()
{
    m_pumpScheduled = false;
    if (m_running || m_trying || m_queue.empty())
        return;
    Queued next = std::move(m_queue.front());
    m_queue.pop_front();
    std::optional<UnitFailure> failure;
    if (m_state == State::Firmware)
        failure =
            UnitFailure{UnitFailure::Kind::Busy,
                        QStringLiteral("%1: a firmware run has the port").arg(m_place.name())};
    else if (m_state == State::Waiting)
        failure = UnitFailure{
            UnitFailure::Kind::Away,
            QStringLiteral("%1: the unit is away; nothing was sent").arg(m_place.name())};
    if (!failure) {
        m_running = true;
        try {
            next.action(*this);
        } catch (const UnitFailure &thrown) {
            failure = thrown;
        }
        m_running = false;
    }
    next.finished(failure);
    schedulePump();
}

void UnitConnection::ask(const QByteArray &line)
{
    if (m_state != State::Connected || !m_session->request(line))
        failed(line, true);
}

void UnitConnection::tell(const QByteArray &line)
{
    if (m_state != State::Connected || !m_session->command(line))
        failed(line, false);
}

void UnitConnection::failed(const QByteArray &line, bool asked)
{
    const QString text = QString::fromLatin1(line.trimmed());
    if (m_state != State::Connected || !m_session->lostReason().isEmpty() || !m_port->isOpen())
        throw UnitFailure{UnitFailure::Kind::Away,
                          QStringLiteral("%1: the unit went away before \"%2\" was answered")
                              .arg(m_place.name(), text)};
    if (asked)
        throw UnitFailure{UnitFailure::Kind::NoAnswer,
                          QStringLiteral("%1: the unit did not answer \"%2\" within %3 s")
                              .arg(m_place.name(), text)
                              .arg(m_replyTimeoutMs / 1000.0)};
    throw UnitFailure{
        UnitFailure::Kind::NoAnswer,
        QStringLiteral("%1: could not send \"%2\" to the unit").arg(m_place.name(), text)};
}

void UnitConnection::readParameters()
{
    // Connected is not yet set during a trial: the requests go straight to the session.
    for (const char letter : {'L', 'M', 'N', 'O'}) {
        const QByteArray line = command::request(letter);
        if (!m_session->request(line)) {
            if (m_state == State::Connected)
                failed(line, true);
            throw UnitFailure{UnitFailure::Kind::NoAnswer, QString()};
        }
    }
    emit parametersRead();
}

void UnitConnection::closePort()
{
    m_session->finish();
    m_watch.suspend();
    setState(State::Firmware);
    m_port->close();
}

bool UnitConnection::reopenPort(QString *why)
{
    const bool opened = m_port->reopen();
    newSession();
    if (opened && m_session->waitForIdentification(m_identifyMs)) {
        m_watch.resume(true);
        setState(State::Connected);
        emit identified();
        return true;
    }
    *why = opened ? QStringLiteral("nothing identified itself on %1 within %2 s")
                        .arg(m_place.name())
                        .arg(m_identifyMs / 1000.0)
                  : m_port->openErrorText();
    m_port->close();
    m_watch.resume(false);
    setState(State::Waiting);
    return false;
}

QString UnitConnection::programmerPort() const
{
    return m_place.device.isEmpty() ? m_port->deviceName(m_place.comPort) : m_place.device;
}

} // namespace vesk
