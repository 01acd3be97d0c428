// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/session.h"

#include "protocol/commands.h"
#include "protocol/replies.h"

#include <QEventLoop>
#include <QIODevice>
#include <QTimer>

#include <limits>

namespace vesk {

// Holds a conversation in lines over a serial port. Arriving bytes are cut into lines by
// arrived(), and takeLine() updates the state from each and notes whether it is the awaited reply.
// Waits go through waitUntil(), which runs a nested event loop that m_progress wakes, so lines and
// signals are handled before the waiting call returns. command() sets the time before which
// write() holds back the next line. A lost port or an interrupt is remembered for the session's
// life and ends later waits at once.
Session::Session(SerialPort &port, QObject *parent) : QObject(parent), m_port(port)
{
    m_clock.start();
    m_port.setInputLength(0);
    connect(&m_port, &SerialPort::portEvent, this, &Session::arrived);
    connect(&m_port, &SerialPort::lost, this, [this](const QString &reason) {
        m_lostReason = reason.isEmpty() ? QStringLiteral("the port went away") : reason;
        if (m_progress)
            m_progress();
    });
}

bool Session::waitForIdentification(int ms)
{
    // A line begun before the open came from another port, or from the unit before its reset.
    m_partial.clear();
    m_afterCr = false;
    return waitUntil([this] { return identified(); }, ms);
}

bool Session::request(const QByteArray &line)
{
    if (line.isEmpty())
        return false;
    // The key is used unchecked, so line must be a request for which replyKeyOf() gives one.
    const RecordKey awaited = *replyKeyOf(line);
    m_awaitedLetter = awaited.letter;
    m_awaitedSlot = awaited.slot;
    m_answered = false;
    if (!write(line))
        return false;
    const bool answered = waitUntil([this] { return m_answered; }, m_replyTimeoutMs);
    m_awaitedLetter = QChar();
    return answered;
}

bool Session::command(const QByteArray &line)
{
    if (line.isEmpty() || !write(line))
        return false;
    // The pause counts from the end of the write: at 1000 ms with a pauseMs of 300, the next line
    // is held until 1300.
    m_quietUntilMs = m_clock.elapsed() + exchangeOf(line.front()).pauseMs;
    return true;
}

bool Session::listen(int ms, const std::function<bool()> &done)
{
    const bool held = waitUntil(
        done ? done : [] { return false; }, ms);
    // Without done the condition cannot hold, so running out of time counts as success. An
    // interrupt does too, but a lost port gives false even if done() held.
    return m_lostReason.isEmpty() && (held || !done || m_interrupted);
}

void Session::interrupt()
{
    m_interrupted = true;
    if (m_progress)
        m_progress();
}

void Session::finish()
{
    const qint64 wait = m_quietUntilMs - m_clock.elapsed();
    if (wait > 0)
        waitUntil([] { return false; }, wait);
}

std::optional<qint32> Session::slotRepeat(int slot) const
{
    if (slot < 0 || slot >= int(m_repeats.size()))
        return std::nullopt;
    return m_repeats[slot];
}

bool Session::write(const QByteArray &line)
{
    // The unit is never sent a line sooner than the pause after the previous command.
    const qint64 wait = m_quietUntilMs - m_clock.elapsed();
    if (wait > 0)
        waitUntil([] { return false; }, wait);
    // Tested after the pause, because the port may go away during that wait.
    if (!m_lostReason.isEmpty() || !m_port.isOpen())
        return false;
    trace("out", line);
    m_sentAnything = true;
    return m_port.write(line);
}

void Session::arrived()
{
    const QByteArray bytes = m_port.readInput();
    if (bytes.isEmpty())
        return;
    trace("in", bytes);
    // A line ends at CR or LF; the LF of a CR LF pair is not a line of its own.
    for (const char byte : bytes) {
        const bool lf = byte == '\n';
        if (lf && m_afterCr) {
            m_afterCr = false;
            continue;
        }
        // The flag outlives the call, so a CR LF pair split between two reads still ends one line.
        // In "A", CR, LF, LF the second LF ends an empty line, which is dropped.
        m_afterCr = byte == '\r';
        if (byte == '\r' || lf) {
            const QString line = QString::fromLatin1(m_partial);
            m_partial.clear();
            if (!line.isEmpty())
                takeLine(line);
            continue;
        }
        // Only the tail of an overlong line is kept: noise of any length in front of a line
        // must not push the line itself out.
        m_partial += byte;
        if (m_partial.size() > ReadLength)
            m_partial.remove(0, m_partial.size() - ReadLength);
    }
}

void Session::takeLine(const QString &line)
{
    interpretRead(line + QStringLiteral("\r\n"), m_shared, m_main);
    if (!isIdentificationLine(line)) {
        if (const auto key = recordKeyOf(line)) {
            // Skips the # and the letter: "#Wa" leaves "a".
            const QStringView payload = QStringView(line).mid(line.indexOf(u'#') + 2);
            if (key->letter == u'K' && key->slot >= 0)
                m_repeats[key->slot] = slotRepeatOf(payload);
            if (key->letter == u'W' && !payload.isEmpty())
                emit keyed(payload.front());
            if (key->letter == m_awaitedLetter && key->slot == m_awaitedSlot)
                m_answered = true;
        }
    }
    emit lineReceived(line);
    // Comes last, so that a wait tests its condition against the finished state.
    if (m_progress)
        m_progress();
}

bool Session::waitUntil(const std::function<bool()> &condition, qint64 ms)
{
    const auto over = [&] { return condition() || !m_lostReason.isEmpty() || m_interrupted; };
    if (over())
        return condition();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto previous = m_progress;
    m_progress = [&] {
        if (over())
            loop.quit();
        // Waits can nest when a handler starts another one. Passing the call on lets the outer
        // loop learn that it is over too; it returns once the inner wait has ended.
        if (previous)
            previous();
    };
    // A negative ms starts no timer and leaves the wait unbounded. With 0 the condition is tested
    // without running the loop.
    if (ms >= 0)
        timer.start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
    if (ms != 0)
        loop.exec();
    // The lambda refers to locals of this call, so it must be replaced before they go out of
    // scope.
    m_progress = previous;
    return condition();
}

void Session::trace(const char *direction, const QByteArray &bytes)
{
    if (!m_trace)
        return;
    QByteArray printable = bytes;
    for (char &c : printable)
        if (uchar(c) < 0x20 || uchar(c) >= 0x7F)
            c = '.';
    // "A" and CR received at 12 ms give "12 in 41 0d  |A.|".
    m_trace->write(QByteArray::number(m_clock.elapsed()) + ' ' + direction + ' ' +
                   bytes.toHex(' ') + "  |" + printable + "|\n");
}

} // namespace vesk
