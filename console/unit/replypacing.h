// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/portscan.h"
#include "port/session.h"
#include "unit/unitpacing.h"

#include <memory>

class QIODevice;

namespace vesk {

// The reply-driven waits of vesk-cli and vesk-web: a Session per power-up of the unit (it
// starts afresh after each reset), every wait ending as soon as its reply came and bounded by a
// timeout. The event loop runs inside the waits, so other connections, timers and sockets are
// served meanwhile.
class ReplyPacing : public UnitPacing {
    Q_OBJECT
public:
    explicit ReplyPacing(SerialPort &port, QObject *parent = nullptr);

    void setReplyTimeout(int ms);
    void setIdentifyTimeout(int ms) { m_identifyMs = ms; }
    int identifyTimeout() const { return m_identifyMs; }
    // Every byte of every later conversation is traced there (Session::setTrace).
    void setTrace(QIODevice *trace);
    // A line went to the unit in this or an earlier conversation (or the port was given away).
    bool sentAnything() const { return m_sentBefore || m_session->sentAnything(); }

    void begin(const UnitPlace &place) override;
    bool waitForIdentification() override;
    bool identified() const override;
    bool readParameters() override;
    bool reopened() override;
    void finish() override;

    const SharedState &unit() const override { return m_session->state(); }
    double toneFrequency() const override { return m_session->toneFrequency(); }
    Session *session() override { return m_session.get(); }

private:
    SerialPort &m_port;
    std::unique_ptr<Session> m_session;
    QIODevice *m_trace = nullptr;
    int m_replyMs = 2000;
    int m_identifyMs = IdentificationWaitMs;
    bool m_sentBefore = false;
};

} // namespace vesk
