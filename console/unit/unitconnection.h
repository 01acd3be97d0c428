// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwarehost.h"
#include "port/portscan.h"
#include "port/portwatch.h"
#include "port/serialport.h"
#include "port/session.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// Why an action on a unit did not happen or did not finish.
struct UnitFailure {
    enum class Kind {
        Away,     // the unit is not on its port (it never came, or it went away)
        Busy,     // the port is handed to the programmer for a firmware run
        NoAnswer, // the unit did not answer a request in time, or a write failed
        Refused,  // the action itself refused to go on (its reason says why)
    };
    Kind kind = Kind::Away;
    QString message;
};

// Where a unit is reached: a COM number (device "" ) or a device path (comPort 0).
struct UnitPlace {
    int comPort = 0;
    QString device;
    // "COM3", or the device path.
    QString name() const;
};

// One long-lived connection to one unit, free of widgets: the port, the conversation on it
// (a Session per power-up of the unit, since the unit starts afresh after each reset), the
// watch for a lost unit and a queue of actions.
//
//   Waiting --trial: open, identification, L M N O--> Connected
//      ^  ^                                              |  |
//      |  +------------- port lost ----------------------+  |
//      |                                                    | closePort() (firmware hand-over)
//      +---- reopenPort() failed ---- Firmware <------------+
//                                        |  reopenPort() and identification
//                                        +------------------------------> Connected
//
// Trials follow PortWatch's rules (one look an interval after the last trial), and none runs
// while an action does: the look is put off to the next interval.
//
// Actions run one after another in the order they were queued; each runs only when its turn
// comes, and one whose turn comes while the unit is away is refused with Away (Busy during a
// firmware run) without touching the port. An action talks to the unit through ask() and
// tell(), which throw UnitFailure; the connection catches it and reports it to the action's
// finish callback. Waits are reply-driven (Session): the event loop runs inside them, so other
// connections, timers and sockets are served meanwhile.
class UnitConnection : public QObject, public FirmwareHost {
    Q_OBJECT
public:
    enum class State { Waiting, Connected, Firmware };
    using Action = std::function<void(UnitConnection &)>;
    using Finished = std::function<void(const std::optional<UnitFailure> &failure)>;

    // session, when given, is the conversation on port that a scan already opened; the
    // connection then starts from it instead of opening the port itself.
    UnitConnection(std::unique_ptr<SerialPort> port, UnitPlace place,
                   std::unique_ptr<Session> session = nullptr, QObject *parent = nullptr);
    ~UnitConnection() override;

    const UnitPlace &place() const { return m_place; }
    State state() const { return m_state; }
    // When the present state began.
    QDateTime stateSince() const { return m_since; }

    // How the port is opened the first time; later opens are SerialPort::reopen(). Without one,
    // SerialPort::open() of the place's COM number.
    void setOpener(std::function<bool(SerialPort &)> open) { m_open = std::move(open); }

    void setReplyTimeout(int ms);
    void setIdentifyTimeout(int ms) { m_identifyMs = ms; }
    PortWatch &watch() { return m_watch; }

    // Connects now: opens the port unless a scan did, waits for the identification and reads
    // the parameters. When that fails the connection waits for the unit and tries again by
    // itself. True when connected.
    bool start();

    // What the unit reported: identity and parameters, from the session of its present
    // power-up (the last one while it is away).
    const SharedState &unit() const { return m_session->state(); }
    double toneFrequency() const { return m_session->toneFrequency(); }
    Session &session() { return *m_session; }

    // Queues action; finished is called once it has run or was refused.
    void enqueue(Action action, Finished finished);
    // Actions queued or running.
    int pending() const { return int(m_queue.size()) + (m_running ? 1 : 0); }

    // For actions: a request the unit answers, and a command without reply. Both throw
    // UnitFailure (NoAnswer, or Away when the port went away).
    void ask(const QByteArray &line);
    void tell(const QByteArray &line);
    // Asks for the parameters ("L", "M", "N", "O") and tells that they were read.
    void readParameters();

    // FirmwareHost: the port handed to the programmer and taken back. The connection has no
    // timer to stop.
    void stopTimer1() override {}
    void startTimer1() override {}
    void closePort() override;
    bool reopenPort(QString *why) override;
    QString programmerPort() const override;

signals:
    void stateChanged(vesk::UnitConnection::State state);
    // The unit identified itself (after a connect, a reconnect or a firmware run).
    void identified();
    // The parameters were read; unit() holds them.
    void parametersRead();
    // One character the unit keyed.
    void keyed(QChar character);

private:
    bool connectUnit();
    void newSession();
    void adoptSession(std::unique_ptr<Session> session);
    void setState(State state);
    void lostPort(const QString &reason);
    void look();
    void schedulePump();
    void pump();
    [[noreturn]] void failed(const QByteArray &line, bool asked);

    std::unique_ptr<SerialPort> m_port;
    UnitPlace m_place;
    std::unique_ptr<Session> m_session;
    PortWatch m_watch;
    State m_state = State::Waiting;
    QDateTime m_since;
    std::function<bool(SerialPort &)> m_open;
    bool m_opened = false; // opened once: later opens are reopen()
    int m_replyTimeoutMs = 2000;
    int m_identifyMs = IdentificationWaitMs;
    struct Queued {
        Action action;
        Finished finished;
    };
    std::deque<Queued> m_queue;
    bool m_running = false;
    bool m_trying = false;
    bool m_pumpScheduled = false;
};

QString stateName(UnitConnection::State state); // "connected", "waiting", "firmware"

} // namespace vesk

Q_DECLARE_METATYPE(vesk::UnitConnection::State)
