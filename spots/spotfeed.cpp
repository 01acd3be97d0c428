// SPDX-License-Identifier: GPL-3.0-or-later
#include "spotfeed.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>

namespace vesk::spots {

// Keeps one cluster connection going: connect, read lines, and after a loss wait and connect
// again. The connection's signals and four timers drive it on the event loop. Received bytes pass
// through readSome(), which cuts them into lines, and takeLine(), which parses them and emits
// spotted(). Refusals, losses and both timeouts all end in closed(), the one place that draws the
// back-off and enters Waiting, from which m_retry leads back to connectNow().
SpotFeed::SpotFeed(SpotFeedConfig config, std::unique_ptr<SpotConnection> connection,
                   QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_connection(std::move(connection)),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }),
      m_random([] { return QRandomGenerator::global()->generateDouble(); }),
      m_backoffMs(m_config.minBackoffMs)
{
    connect(m_connection.get(), &SpotConnection::opened, this, &SpotFeed::opened);
    connect(m_connection.get(), &SpotConnection::readyRead, this, &SpotFeed::readSome);
    connect(m_connection.get(), &SpotConnection::closed, this, &SpotFeed::closed);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &SpotFeed::connectNow);
    m_connectLimit.setSingleShot(true);
    m_connectLimit.setInterval(ConnectMs);
    // abort() sends no closed() signal, so closed() is called by hand to get into the back-off.
    // The idle timer does the same.
    connect(&m_connectLimit, &QTimer::timeout, this, [this] {
        m_connection->abort();
        closed(QStringLiteral("no connection within %1 s").arg(ConnectMs / 1000));
    });
    m_idle.setSingleShot(true);
    m_idle.setInterval(m_config.idleMs);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        m_connection->abort();
        closed(QStringLiteral("nothing received for %1 s").arg(m_config.idleMs / 1000));
    });
    // Each second the budgets are new, and what waited for them is read.
    m_window.setInterval(1000);
    connect(&m_window, &QTimer::timeout, this, [this] {
        // Bytes already waiting need not bring another readyRead(), so without the readSome()
        // below they could lie there until the node sends more.
        m_windowBytes = 0;
        m_windowLines = 0;
        readSome();
    });
}

SpotFeed::~SpotFeed()
{
    // Disconnected first, so that nothing the connection emits while ending reaches a feed that is
    // being destroyed.
    m_connection->disconnect(this);
    m_connection->abort();
}

void SpotFeed::start()
{
    if (m_state == State::Off)
        connectNow();
}

std::optional<qint64> SpotFeed::upSinceMs() const
{
    // After a loss the old time holds for GraceMs: 119 s later it is still returned, 121 s later
    // it is not. Before the first connection m_upSinceMs is itself empty.
    if (m_state != State::Up && now() - m_downAtMs > GraceMs)
        return std::nullopt;
    return m_upSinceMs;
}

void SpotFeed::connectNow()
{
    // A partial line or a skip left from the previous connection must not run into the new one. An
    // empty login counts as answered, so no prompt is looked for.
    m_line.clear();
    m_skipping = false;
    m_answered = m_config.login.isEmpty();
    setState(State::Connecting);
    m_connectLimit.start();
    m_connection->open(m_config.host, m_config.port);
}

void SpotFeed::opened()
{
    m_connectLimit.stop();
    // A reconnect after 90 s keeps the old start, one after 150 s begins a new one.
    if (!m_upSinceMs || now() - m_downAtMs > GraceMs)
        m_upSinceMs = now();
    m_windowBytes = 0;
    m_windowLines = 0;
    m_window.start();
    m_idle.start();
    setState(State::Up);
    readSome();
}

void SpotFeed::closed(const QString &why)
{
    // A report in any other state is ignored; a second one while Waiting would otherwise double
    // the back-off again and restart the wait.
    if (m_state != State::Connecting && m_state != State::Up)
        return;
    // readSome() reads only in Up, so it must run before the state changes. A spot among these
    // last bytes also resets the back-off before it is drawn below.
    if (m_state == State::Up) {
        readSome(); // what the node sent before it closed
        m_downAtMs = now();
    }
    m_connectLimit.stop();
    m_idle.stop();
    m_window.stop();
    // The factor runs from 0.75 to just under 1.25, so 2000 ms becomes 1500 to 2499 ms. The limit
    // applies to the base and not to the draw: at a base of 300 s a wait can come close to 375 s.
    // The value is set before setState(), because receivers of stateChanged() read
    // lastBackoffMs().
    m_lastBackoffMs = int(m_backoffMs * (0.75 + 0.5 * m_random()));
    m_backoffMs = std::min(m_backoffMs * 2, m_config.maxBackoffMs);
    setState(State::Waiting, why);
    m_retry.start(m_lastBackoffMs);
}

void SpotFeed::readSome()
{
    while (m_state == State::Up && m_connection->bytesAvailable() > 0 &&
           m_windowBytes < MaxBytesPerSecond) {
        const QByteArray chunk =
            m_connection->read(std::min<qint64>(4096, MaxBytesPerSecond - m_windowBytes));
        if (chunk.isEmpty())
            break;
        m_windowBytes += chunk.size();
        m_idle.start();
        qsizetype at = 0;
        while (at < chunk.size()) {
            // Without a line end the piece is the start of a line; it stays in m_line and the next
            // chunk continues it.
            const qsizetype end = chunk.indexOf('\n', at);
            const QByteArrayView piece =
                QByteArrayView(chunk).sliced(at, (end < 0 ? chunk.size() : end) - at);
            if (!m_skipping) {
                m_line += piece;
                // An overlong line is counted once, then its bytes are thrown away up to the next
                // line end, which clears m_skipping.
                if (m_line.size() > MaxSpotLineBytes) {
                    ++m_counts.overlong;
                    m_line.clear();
                    m_skipping = true;
                }
            }
            if (end < 0)
                break;
            if (!m_skipping)
                takeLine(m_line);
            m_line.clear();
            m_skipping = false;
            at = end + 1;
        }
    }
    // A prompt ends without a line end.
    if (!m_answered && m_state == State::Up)
        answerPrompt(m_line);
}

void SpotFeed::takeLine(QByteArrayView line)
{
    // The cast keeps bytes above 127 from counting as negative, and so as blanks, where char is
    // signed.
    while (!line.isEmpty() && uchar(line.back()) <= ' ')
        line.chop(1);
    while (!line.isEmpty() && line.front() == '\r') // a node that ends its lines "\n\r"
        line = line.sliced(1);
    if (line.isEmpty())
        return;
    // Blank lines have returned already and use no budget. The 1001st line within a window is
    // dropped before it is looked at.
    if (++m_windowLines > MaxLinesPerSecond) {
        ++m_counts.dropped;
        return;
    }
    // A prompt line goes on to the parser as well and is then counted as ignored.
    if (!m_answered)
        answerPrompt(line);
    const std::optional<Spot> spot = parseSpotLine(line);
    if (!spot) {
        ++m_counts.ignored;
        return;
    }
    ++m_counts.spots;
    // Only a spot resets the back-off, not a connection: a node that accepts and hangs up at once
    // is still tried ever more rarely.
    m_backoffMs = m_config.minBackoffMs;
    emit spotted(*spot);
}

// "Please enter your call:", "login:": a line or an unended tail that asks for the call and
// ends as a prompt does.
void SpotFeed::answerPrompt(QByteArrayView text)
{
    // Both the ending and the word are required, so a half-received "Please enter your call" does
    // not match until its ":" has come.
    const QByteArray asked = text.trimmed().toByteArray().toLower();
    if (asked.isEmpty() || !(asked.endsWith(':') || asked.endsWith('>')) ||
        !(asked.contains("call") || asked.contains("login")))
        return;
    m_answered = true;
    m_connection->write(m_config.login.toLatin1() + "\r\n");
}

void SpotFeed::setState(State state, const QString &why)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state, why);
}

} // namespace vesk::spots
