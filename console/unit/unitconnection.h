// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwarehost.h"
#include "port/newports.h"
#include "port/portscan.h"
#include "port/portwatch.h"
#include "port/serialport.h"
#include "port/session.h"
#include "unit/unitexchange.h"
#include "unit/unitpacing.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// One long-lived connection to one unit, free of widgets: the port, the scan that finds the
// unit, the conversation on the port (its pacing: timed waits for the main window, reply-driven
// ones for vesk-cli and vesk-web), the watch for a lost unit, the hand-over of the port to the
// firmware procedure and a queue of actions.
//
//        start(), or attach() after scan(): open, identification (start(): L M N O)
//   Waiting ------------------------------------------------> Connected
//    ^  ^  |  trial (a look of the watch): the same            |  |
//    |  |  +---------------------------------------------------+  |
//    |  +---------- port lost (the one loss that is news) -----+  | closePort()
//    |                                                            v (firmware hand-over)
//    +--------------- reopenPort() failed ------------------ Firmware
//                     reopenPort() succeeded: Connected
//
// A trial tries the unit's own port first and then, for a unit lost on a COM number, each port
// that appeared since the loss (NewPorts: once per appearance); the unit is taken where the
// same serial number identifies itself, and that port is its place from then on (movedFrom()).
//
// Trials follow PortWatch's rules (one look an interval after the last trial), and none runs
// while an action does: the look is put off to the next interval. A trial that the firmware
// hand-over overtakes (the port is taken during its waits) leaves the port to it. Losses during
// a scan, a trial or a firmware run are no news: only the loss of a connected unit is.
//
// Actions run one after another in the order they were queued; each runs only when its turn
// comes, and one whose turn comes while the unit is away is refused with Away (Busy during a
// firmware run) without touching the port. An action talks to the unit through ask() and
// tell(), which throw UnitFailure; the connection catches it and reports it to the action's
// finish callback. Actions need a pacing with a request/reply session (ReplyPacing); the main
// window's timed pacing has none, as the window's senders write and pause on their own.
class UnitConnection : public QObject, public FirmwareHost, public UnitExchange {
    Q_OBJECT
public:
    enum class State { Waiting, Connected, Firmware };
    using Action = std::function<void(UnitConnection &)>;
    using Finished = std::function<void(const std::optional<UnitFailure> &failure)>;

    // Without a pacing, the reply-driven one (ReplyPacing) on port.
    UnitConnection(std::unique_ptr<SerialPort> port, UnitPlace place,
                   std::unique_ptr<UnitPacing> pacing = nullptr, QObject *parent = nullptr);
    ~UnitConnection() override;

    const UnitPlace &place() const { return m_place; }
    State state() const { return m_state; }
    // When the present state began.
    QDateTime stateSince() const { return m_since; }

    // How the port is opened. Without one, SerialPort::open() of the place's COM number the
    // first time and SerialPort::reopen() afterwards.
    void setOpener(std::function<bool(SerialPort &)> open) { m_open = std::move(open); }

    // The reply-driven pacing's timeouts (nothing for another pacing).
    void setReplyTimeout(int ms);
    void setIdentifyTimeout(int ms);
    PortWatch &watch() { return m_watch; }
    const PortWatch &watch() const { return m_watch; }
    SerialPort &port() { return *m_port; }
    UnitPacing &pacing() { return *m_pacing; }

    // One pass of the scan from COM firstPort upward (scanForUnit): the connection's place
    // becomes the port where the unit identified itself, which stays open for start().
    ScanOutcome scan(int firstPort);

    // Failure messages begin with the place's name ("COM3: "), as a server speaks of several
    // units; vesk-cli's speak of the one unit it was given and do not.
    void setNamedFailures(bool named) { m_namedFailures = named; }
    // A lost unit is waited for and tried again by the watch; vesk-cli's connection does not
    // reconnect, as the loss ends its command.
    void setReconnecting(bool reconnecting) { m_reconnecting = reconnecting; }

    // The port was opened at place by the caller, or by scan(): waits for the identification
    // unless it came already, and is connected once it has. No parameters are read, for a
    // program that asks for only what it needs.
    bool attach(const UnitPlace &place);

    // Connects now: opens the port unless a scan did, waits for the identification and reads
    // the parameters. When that fails the connection waits for the unit and tries again by
    // itself. True when connected.
    bool start();
    // start() or a trial of the watch is connecting.
    bool trying() const { return m_trying; }
    // The COM number the unit was lost on when the last trial found it on another port (then
    // place() is the new one); 0 when it came back where it was.
    int movedFrom() const { return m_movedFrom; }

    // What the unit reported: identity and parameters, from the session of its present
    // power-up (the last one while it is away).
    const SharedState &unit() const override { return m_pacing->unit(); }
    double toneFrequency() const override { return m_pacing->toneFrequency(); }
    std::optional<qint32> slotRepeat(int slot) const override;
    // The pacing's request/reply session (reply-driven pacing only).
    Session &session();

    // Queues action; finished is called once it has run or was refused.
    void enqueue(Action action, Finished finished);
    // Actions queued or running.
    int pending() const { return int(m_queue.size()) + (m_running ? 1 : 0); }
    // Actions are pending or a connect attempt waits on the port (trialEnded() tells its end):
    // a long action of another unit started now would hold that wait until it ends.
    bool busy() const { return pending() > 0 || m_trying; }

    // For actions: a request the unit answers, and a command without reply. Both throw
    // UnitFailure (NoAnswer, or Away when the port went away).
    void ask(const QByteArray &line) override;
    void tell(const QByteArray &line) override;
    // Asks for the parameters ("L", "M", "N", "O") and tells that they were read.
    void readParameters() override;

    // FirmwareHost: the port handed to the programmer and taken back. The connection has no
    // ticks to pause. The programmer's port is "COMn" on Windows, the device elsewhere.
    void closePort() override;
    bool reopenPort(QString *why) override;
    QString programmerPort() const override;
    bool unitIdentified() const override { return m_state == State::Connected; }

    // The last attempt to connect (start(), a trial, reopenPort()) opened the port, yet nothing
    // identified itself in time: something is plugged in whose application does not start.
    // False once the unit identified itself or the port did not open.
    bool silentPort() const { return m_silentPort; }

signals:
    void stateChanged(vesk::UnitConnection::State state);
    // The unit identified itself (after a connect, a reconnect or a firmware run).
    void identified();
    // The parameters were read; unit() holds them.
    void parametersRead();
    // One character the unit keyed.
    void keyed(QChar character);
    // An action has run or was refused, after its finished callback: whoever waits for the
    // connection to be idle (busy()) looks again.
    void actionEnded();
    // One line the unit sent, without its line end (reply-driven pacing only).
    void lineReceived(const QString &line);
    // The port went away; news when it was the loss of the connected unit.
    void portLost(const QString &reason, bool news);
    // A trial of the watch ended, the unit back with its parameters read (ready) or not; a trial
    // overtaken by the firmware hand-over ends without this signal.
    void trialEnded(bool ready);
    // A trial found the unit on another port (before trialEnded).
    void moved(int fromComPort, int toComPort);

private:
    bool connectUnit(bool looking);
    bool readyAfterIdentification();
    // unitmove.cpp: the ports that appeared since the loss.
    QList<PresentPort> presentPorts() const;
    void rememberPorts();
    bool tryMovedUnit();
    bool overtaken(bool looking) const;
    void setState(State state);
    void lostPort(const QString &reason);
    void look();
    void schedulePump();
    void pump();
    [[noreturn]] void failed(const QByteArray &line, bool asked);

    std::unique_ptr<SerialPort> m_port;
    UnitPlace m_place;
    std::unique_ptr<UnitPacing> m_pacing;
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
    bool m_silentPort = false;
    bool m_scanning = false;
    bool m_namedFailures = true;
    bool m_reconnecting = true;
    bool m_pumpScheduled = false;
    NewPorts m_newPorts;
    int m_movedFrom = 0;
};

QString stateName(UnitConnection::State state); // "connected", "waiting", "firmware"

} // namespace vesk

Q_DECLARE_METATYPE(vesk::UnitConnection::State)
