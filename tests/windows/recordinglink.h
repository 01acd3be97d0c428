// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "windows/commandlink.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>

#include <functional>

namespace vesk::test {

// A CommandLink that records every line with the moment it was written, and pauses like the
// main window: one wait timer and one flag, events handled while waiting, so a wait started
// inside another ends both.
class RecordingLink : public CommandLink {
public:
    struct Written {
        QByteArray line;
        qint64 atMs;
    };

    RecordingLink()
    {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_elapsed = true; });
    }

    bool write(const QByteArray &line) override
    {
        if (m_failFrom >= 0 && m_written.size() + m_refused >= m_failFrom) {
            ++m_refused;
            return false;
        }
        m_written.append({line, m_clock.elapsed()});
        if (onWrite)
            onWrite(line);
        return true;
    }

    void Delay(int ms) override
    {
        m_elapsed = false;
        m_timer.start(ms);
        while (!m_elapsed)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        m_timer.stop();
    }

    // Every write from the n-th on (counting from 0) fails, as on a port whose device vanished.
    void failFrom(int n) { m_failFrom = n; }
    int refused() const { return m_refused; }

    QList<QByteArray> lines() const
    {
        QList<QByteArray> result;
        for (const Written &w : m_written)
            result.append(w.line);
        return result;
    }
    const QList<Written> &written() const { return m_written; }
    qint64 now() const { return m_clock.elapsed(); }

    // Runs after each successful write; tests use it to play the device's replies.
    std::function<void(const QByteArray &)> onWrite;

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_elapsed = false;
    QList<Written> m_written;
    int m_failFrom = -1;
    int m_refused = 0;
};

} // namespace vesk::test
