// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "spotconnection.h"
#include "spotline.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::spots {

// Where the feed connects and how it logs in.
struct SpotFeedConfig {
    QString host;
    quint16 port = 7000;
    QString login; // the callsign that answers the node's prompt; empty: none is answered
    int minBackoffMs = 2000;
    int maxBackoffMs = 5 * 60 * 1000;
    int idleMs = 15 * 60 * 1000; // nothing received for this long: the connection is dead
};

// What the feed refused or dropped so far, for the log and the benchmark.
struct SpotFeedCounts {
    qint64 spots = 0;    // spot lines taken
    qint64 ignored = 0;  // lines that are no spot (banners, prompts, busted or foreign lines)
    qint64 overlong = 0; // lines over MaxSpotLineBytes, dropped unread
    qint64 dropped = 0;  // lines beyond MaxLinesPerSecond
};

// The client of one spot feed (a DX cluster node or a skimmer network's telnet port). Every
// byte is untrusted: at most MaxBytesPerSecond are read (the rest waits in the socket, and TCP
// holds the node back), a line is at most MaxSpotLineBytes, at most MaxLinesPerSecond lines are
// looked at, and anything that is not a spot line is ignored.
//
//              start()             opened
//      Off -------------> Connecting -------> Up: answers the node's first prompt that asks
//                          ^     |              for a "call" or a "login" (once), then
//                          |     | closed,      takes its spot lines
//        back-off elapsed  |     | ConnectMs    |
//                          |     v              | closed, or nothing for idleMs
//                         Waiting <-------------+
//
// The back-off starts at minBackoffMs and doubles with each attempt that ends without a spot,
// up to maxBackoffMs, each wait drawn within a quarter either side (so sites that lost the
// same node do not come back at once). A spot resets it.
class SpotFeed : public QObject {
    Q_OBJECT
public:
    enum class State { Off, Connecting, Up, Waiting };
    using Clock = std::function<qint64()>;  // ms since the epoch
    using Random = std::function<double()>; // uniform in [0, 1)

    static constexpr qint64 MaxBytesPerSecond = 128 * 1024;
    static constexpr int MaxLinesPerSecond = 1000;
    static constexpr int ConnectMs = 20000;
    // An outage at most this long keeps upSinceMs(): a reconnect does not restart the watch.
    static constexpr qint64 GraceMs = 2 * 60 * 1000;

    SpotFeed(SpotFeedConfig config, std::unique_ptr<SpotConnection> connection,
             QObject *parent = nullptr);
    // Closes the connection without telling it as a loss.
    ~SpotFeed() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setRandom(Random random) { m_random = std::move(random); }
    void start();

    State state() const { return m_state; }
    const SpotFeedConfig &config() const { return m_config; }
    // Since when the feed delivers (outages up to GraceMs bridged); nullopt while it does not.
    std::optional<qint64> upSinceMs() const;
    const SpotFeedCounts &counts() const { return m_counts; }
    // The wait before the next attempt, as last drawn.
    int lastBackoffMs() const { return m_lastBackoffMs; }

signals:
    void spotted(const vesk::spots::Spot &spot);
    void stateChanged(vesk::spots::SpotFeed::State state, const QString &why);

private:
    void connectNow();
    void opened();
    void closed(const QString &why);
    void readSome();
    void takeLine(QByteArrayView line);
    void answerPrompt(QByteArrayView text);
    void setState(State state, const QString &why = {});
    qint64 now() const { return m_clock(); }

    SpotFeedConfig m_config;
    std::unique_ptr<SpotConnection> m_connection;
    Clock m_clock;
    Random m_random;
    State m_state = State::Off;
    QTimer m_retry, m_connectLimit, m_idle, m_window;
    QByteArray m_line;       // the line being received
    bool m_skipping = false; // the rest of an overlong line is dropped
    bool m_answered = false;
    qint64 m_windowBytes = 0;
    int m_windowLines = 0;
    int m_backoffMs = 0;
    int m_lastBackoffMs = 0;
    std::optional<qint64> m_upSinceMs;
    qint64 m_downAtMs = 0;
    SpotFeedCounts m_counts;
};

} // namespace vesk::spots

Q_DECLARE_METATYPE(vesk::spots::Spot)
