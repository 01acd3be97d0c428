// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/unitconnection.h"

#include "protocol/commands.h"
#include "unit/replypacing.h"

#include <QTimer>

namespace vesk {

// Moves one unit's connection between Waiting, Connected and Firmware and runs queued actions
// against it. start(), attach() and look() wait for the identification through the pacing and
// enter Connected, while lostPort() and a failed reopenPort() lead back to Waiting. Actions reach
// the unit from pump(), which catches the UnitFailure that ask() and tell() throw. The waits can
// let other events in, so m_running, m_trying and m_scanning keep actions, connect attempts and
// scans from disturbing one another.
QString UnitPlace::name() const
{
    return device.isEmpty() ? QStringLiteral("COM%1").arg(comPort) : device;
}

QString stateName(UnitConnection::State state)
{
    // Without a default branch the compiler can warn when a new State has no name here.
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

// m_port is declared before m_pacing, so it already holds the port when the default ReplyPacing
// takes a reference to it, and it outlives the pacing on destruction.
UnitConnection::UnitConnection(std::unique_ptr<SerialPort> port, UnitPlace place,
                               std::unique_ptr<UnitPacing> pacing, QObject *parent)
    : QObject(parent), m_port(std::move(port)), m_place(std::move(place)),
      m_pacing(pacing ? std::move(pacing) : std::make_unique<ReplyPacing>(*m_port)),
      m_since(QDateTime::currentDateTimeUtc())
{
    qRegisterMetaType<vesk::UnitConnection::State>();
    // The unique_ptr is the only owner; a QObject parent would delete the pacing a second time.
    m_pacing->setParent(nullptr);
    connect(m_pacing.get(), &UnitPacing::keyed, this, &UnitConnection::keyed);
    connect(m_pacing.get(), &UnitPacing::lineReceived, this, &UnitConnection::lineReceived);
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

Session &UnitConnection::session()
{
    Session *session = m_pacing->session();
    Q_ASSERT(session);
    return *session;
}

std::optional<qint32> UnitConnection::slotRepeat(int slot) const
{
    const Session *session = m_pacing->session();
    return session ? session->slotRepeat(slot) : std::nullopt;
}

ScanOutcome UnitConnection::scan(int firstPort)
{
    m_scanning = true;
    const ScanOutcome outcome = scanForUnit(
        *m_port, firstPort,
        [this](int comPort) {
            // The place follows the port being probed, so after a pass without a unit it names the
            // last port tried here.
            m_place = UnitPlace{comPort, QString()};
            m_pacing->begin(m_place);
            return m_pacing->waitForIdentification();
        },
        [this] { return m_pacing->session() && m_pacing->session()->interrupted(); });
    m_scanning = false;
    m_opened = m_opened || outcome.found();
    return outcome;
}

bool UnitConnection::attach(const UnitPlace &place)
{
    m_place = place;
    m_opened = true;
    // After scan() the unit has already identified itself, and begin() would forget that and wait
    // for an identification that has passed.
    if (!m_pacing->identified()) {
        m_pacing->begin(m_place);
        if (!m_pacing->waitForIdentification())
            return false;
    }
    setState(State::Connected);
    return true;
}

bool UnitConnection::start()
{
    m_trying = true;
    const bool ready = connectUnit(false);
    m_trying = false;
    if (ready) {
        setState(State::Connected);
    } else {
        m_port->close();
        // The loss is reported without a serial number; tryMovedUnit() gives up at once when the
        // watch holds none.
        m_watch.lost(QString());
    }
    return ready;
}

// Opens the port unless the unit has just identified itself on it (a scan hands it over so),
// waits for the identification and reads the parameters. The port is left as it is on failure.
bool UnitConnection::connectUnit(bool looking)
{
    if (!m_pacing->identified()) {
        m_port->close();
        // An opener set by setOpener() wins. Otherwise a place of COM3 is opened with open(3) the
        // first time and with reopen() later, until tryMovedUnit() clears m_opened to have the
        // number used again.
        const bool opened = m_open     ? m_open(*m_port)
                            : m_opened ? m_port->reopen()
                                       : m_port->open(m_place.comPort);
        m_opened = m_opened || opened;
        m_silentPort = false;
        if (!opened)
            return false;
        m_pacing->begin(m_place);
        if (!m_pacing->waitForIdentification()) {
            // A port that vanished during the wait is not silent, only one that is still open.
            m_silentPort = m_port->isOpen();
            return false;
        }
        // Checked before the parameters are read, or the requests would go out on a port that now
        // belongs to the firmware run.
        if (overtaken(looking))
            return false;
    }
    return readyAfterIdentification();
}

// The unit has identified itself on the open port: reads the parameters.
bool UnitConnection::readyAfterIdentification()
{
    m_silentPort = false;
    emit identified();
    if (!m_pacing->readParameters())
        return false;
    emit parametersRead();
    // The port can go away after the last reply, so being ready also needs it open.
    return m_port->isOpen();
}

// The firmware hand-over took the port during the trial's waits: the port is its now.
bool UnitConnection::overtaken(bool looking) const
{
    // closePort() suspends the watch, which takes it out of Trying. start() passes false, because
    // it connects without a look of the watch.
    return looking && m_watch.state() != PortWatch::State::Trying;
}

void UnitConnection::setReplyTimeout(int ms)
{
    // Kept for any pacing, as failed() quotes it: 1500 gives "within 1.5 s".
    m_replyTimeoutMs = ms;
    if (auto *replies = qobject_cast<ReplyPacing *>(m_pacing.get()))
        replies->setReplyTimeout(ms);
}

void UnitConnection::setIdentifyTimeout(int ms)
{
    m_identifyMs = ms;
    if (auto *replies = qobject_cast<ReplyPacing *>(m_pacing.get()))
        replies->setIdentifyTimeout(ms);
}

void UnitConnection::setState(State state)
{
    // Entering the present state again must not restart m_since or repeat the signal.
    if (state == m_state)
        return;
    m_state = state;
    m_since = QDateTime::currentDateTimeUtc();
    emit stateChanged(state);
}

void UnitConnection::lostPort(const QString &reason)
{
    // During a scan the watch is not even told of the loss; otherwise its answer decides whether
    // this is news.
    const bool news = !m_scanning && m_watch.lost(unit().serialText);
    if (news) {
        // The ports present now are the baseline: if COM1 is there at the loss and COM7 appears
        // later, tryMovedUnit() tries only COM7.
        rememberPorts();
        setState(State::Waiting);
    }
    emit portLost(reason, news);
}

void UnitConnection::look()
{
    if (!m_reconnecting)
        return;
    if (m_running) {
        m_watch.tried(false); // an action holds the port's conversation: look again later
        return;
    }
    m_trying = true;
    m_movedFrom = 0;
    bool ready = connectUnit(true);
    if (!ready && !overtaken(true)) {
        // tryMovedUnit() uses the same SerialPort for the other ports, so the unit's own has to be
        // closed first.
        m_port->close();
        ready = tryMovedUnit();
    }
    m_trying = false;
    if (overtaken(true))
        return;
    if (ready) {
        setState(State::Connected);
    } else {
        m_port->close();
    }
    emit trialEnded(ready);
    m_watch.tried(ready);
    // pump() gives up without a new timer while m_trying is set, so actions queued during the
    // trial need this push.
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
    // The zero timer lets enqueue() return before the action starts, and m_pumpScheduled keeps it
    // to one timer however many actions are queued.
    QTimer::singleShot(0, this, &UnitConnection::pump);
}

void UnitConnection::pump()
{
    m_pumpScheduled = false;
    if (m_running || m_trying || m_queue.empty())
        return;
    Queued next = std::move(m_queue.front());
    // Taken off the queue before it runs, so the action may itself enqueue; pending() counts it
    // through m_running meanwhile.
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
        // Cleared before the finished callback, which therefore no longer sees this action in
        // pending().
        m_running = false;
    }
    next.finished(failure);
    emit actionEnded();
    schedulePump();
}

void UnitConnection::ask(const QByteArray &line)
{
    // The state is tested first, so nothing is written during a firmware run or while the unit is
    // away.
    if (m_state != State::Connected || !session().request(line))
        failed(line, true);
}

void UnitConnection::tell(const QByteArray &line)
{
    if (m_state != State::Connected || !session().command(line))
        failed(line, false);
}

void UnitConnection::failed(const QByteArray &line, bool asked)
{
    const QString text = QString::fromLatin1(line.trimmed());
    const QString name = m_namedFailures ? m_place.name() + QStringLiteral(": ") : QString();
    const QString lost = session().lostReason();
    // Away takes precedence over NoAnswer: a request that failed because the port was lost or
    // closed is reported as a loss, not as a timeout.
    if (m_state != State::Connected || !lost.isEmpty() || !m_port->isOpen()) {
        const QString reason = lost.isEmpty() ? QStringLiteral("the port is closed") : lost;
        throw UnitFailure{UnitFailure::Kind::Away,
                          name + (asked
                                      ? QStringLiteral("the unit went away while asked \"%1\": %2")
                                      : QStringLiteral("could not send \"%1\" to the unit: %2"))
                                     .arg(text, reason)};
    }
    if (asked)
        throw UnitFailure{UnitFailure::Kind::NoAnswer,
                          name + QStringLiteral("the unit did not answer \"%1\" within %2 s")
                                     .arg(text)
                                     .arg(m_replyTimeoutMs / 1000.0)};
    throw UnitFailure{
        UnitFailure::Kind::NoAnswer,
        name + QStringLiteral("could not send \"%1\" to the unit: write failed").arg(text)};
}

void UnitConnection::readParameters()
{
    // The first request that fails throws, so parametersRead() is emitted only after all four were
    // answered.
    for (const char letter : {'L', 'M', 'N', 'O'})
        ask(command::request(letter));
    emit parametersRead();
}

void UnitConnection::closePort()
{
    // The last command's pause runs out while the port is still open. Suspending the watch then
    // tells a trial in progress that it is overtaken, and the Firmware state makes pump() and
    // ask() refuse before the port closes.
    m_pacing->finish();
    m_watch.suspend();
    setState(State::Firmware);
    m_port->close();
}

bool UnitConnection::reopenPort(QString *why)
{
    const bool opened = m_port->reopen();
    m_silentPort = false;
    // Success does not read the parameters; a caller that wants them calls readParameters()
    // afterwards.
    if (opened && m_pacing->reopened()) {
        m_watch.resume(true);
        setState(State::Connected);
        emit identified();
        return true;
    }
    m_silentPort = opened && m_port->isOpen();
    if (why)
        *why = opened ? QStringLiteral("nothing identified itself on %1 within %2 s")
                            .arg(m_place.name())
                            .arg(m_identifyMs / 1000.0)
                      : m_port->openErrorText();
    m_port->close();
    m_watch.resume(false);
    // Ports that came during the firmware run join the baseline, so later trials do not take them
    // for new ones.
    rememberPorts();
    setState(State::Waiting);
    return false;
}

QString UnitConnection::programmerPort() const
{
#ifdef Q_OS_WIN
    if (m_place.device.isEmpty())
        return m_place.name();
#endif
    return m_place.device.isEmpty() ? m_port->deviceName(m_place.comPort) : m_place.device;
}

} // namespace vesk
