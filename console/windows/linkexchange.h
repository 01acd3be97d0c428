// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/replies.h"
#include "state/sharedstate.h"
#include "unit/unitexchange.h"
#include "windows/commandlink.h"

#include <QObject>

#include <array>

namespace vesk {

// The unit's operations over the main window's command link: every line is followed by the
// pause its letter keeps (a slot request's 300 ms, Save's 500 ms after "C"), and a request's
// reply, when it has not come within that pause, is waited for up to ReplyWaitMs more, as the
// reply-driven connections wait. What the unit reports is what the receive handler stores in
// the shared values; the replies themselves are told to received() (the main window's
// received signal), so a value left by an earlier reply is never taken for the answer.
class LinkExchange : public QObject, public UnitExchange {
    Q_OBJECT
public:
    static constexpr int ReplyWaitMs = 2000;

    LinkExchange(CommandLink &link, SharedState &shared, MainValues &main,
                 QObject *parent = nullptr);

    // What one read of the receive handler took, after it was interpreted.
    void received(const QString &text);

    void ask(const QByteArray &line) override;
    void tell(const QByteArray &line) override;
    void readParameters() override;
    const SharedState &unit() const override { return m_shared; }
    double toneFrequency() const override { return m_main.toneFrequency; }
    std::optional<qint32> slotRepeat(int slot) const override;

private:
    void send(const QByteArray &line);

    CommandLink &m_link;
    SharedState &m_shared;
    MainValues &m_main;
    std::optional<RecordKey> m_awaited;
    bool m_answered = false;
    std::array<std::optional<qint32>, SharedState::SlotCount> m_repeats{};
};

} // namespace vesk
