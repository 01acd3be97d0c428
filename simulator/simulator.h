// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device.h"
#include "pseudoterminal.h"
#include "wirelog.h"

#include <QElapsedTimer>
#include <QList>
#include <QRandomGenerator>

namespace qzsim {

struct SimulatorOptions {
    DeviceOptions device;
    QString linkPath;
    QString logPath;
    bool realtime = false;      // pace output at the line rate (10 bits a byte)
    int unplugAfterMs = -1;     // after the first open, the master is closed and qzsim ends
    bool unplugAtClose = false; // the first close of the port does the same
    int noiseAfterMs = -1;      // from this long after each open, noise fills the line
    quint32 noiseSeed = 1;
};

// Serves the unit on the master side of a pseudo-terminal until a stop is requested: watches
// the slave being opened and closed (resetting the unit), passes what arrives through the
// unit's UART model (bytes at the wrong rate or format arrive as garbage) and transmits what
// the unit sends at its scheduled times.
class Simulator {
public:
    Simulator(const SimulatorOptions &options, QByteArray &flash, DeviceMemory &memory);

    // Opens the pseudo-terminal, the link and the log.
    bool start();
    QString error() const { return m_error; }
    QString slavePath() const { return m_pty.slavePath(); }

    // Runs until stopFd becomes readable, or the unit is unplugged.
    void run(int stopFd);

private:
    qint64 nowUs() const { return m_clock.nsecsElapsed() / 1000; }
    void slaveEvent(SlaveEvent event, qint64 now);
    void portOpened(qint64 now);
    void portClosed(qint64 now);
    void readLine(qint64 now);
    void schedule(const QList<Output> &outputs);
    void release(qint64 now);
    void flush(qint64 now);
    std::optional<qint64> nextDeadline(qint64 now) const;
    QByteArray asSentOnLine(const QByteArray &bytes, qint64 now);
    void noteLineSettings(qint64 now);
    void addNoise(qint64 now);
    QByteArray noise(qsizetype count);

    SimulatorOptions m_options;
    Device m_device;
    PseudoTerminal m_pty;
    WireLog m_log;
    QElapsedTimer m_clock;
    QString m_error;

    bool m_open = false;
    int m_openers = 0; // the slave's open files
    qint64 m_firstOpenUs = -1;
    QList<Output> m_queue;   // due times ascending
    QByteArray m_outgoing;   // released to the line, not yet taken by the pty
    qint64 m_lineFreeUs = 0; // realtime: when the line has sent its last byte
    LineSettings m_lastSettings;
    QRandomGenerator m_noiseRandom;
    qint64 m_openedUs = 0;
    qint64 m_noiseSentUs = -1; // noise: up to when the line has been filled
};

} // namespace qzsim
