// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

namespace qzsim {

// The line settings the other side has put on the slave, read from the master.
struct LineSettings {
    int baud = 0; // 0 when the rate is not a standard one
    bool eightNoneOne = false;

    bool matches(int wantedBaud) const
    {
        return wantedBaud > 0 && baud == wantedBaud && eightNoneOne;
    }
    QString text() const;
};

// What happened to the slave: someone opened it or closed it.
enum class SlaveEvent { Opened, Closed };

// The master side of a pseudo-terminal. The slave is left closed, so that whoever opens it
// next is seen as "the port was opened". Every open and close of the slave is noted as it
// happens (inotify), so a close followed at once by an open is seen as both, however briefly
// the slave was closed: the master's hang-up lasts only that long.
class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool open();
    void close();
    QString error() const { return m_error; }

    int masterFd() const { return m_master; }
    // Readable while slaveEvents() has something to return.
    int slaveEventFd() const { return m_watch; }
    // The opens and closes of the slave since the last call, in their order.
    QList<SlaveEvent> slaveEvents();
    QString slavePath() const { return m_slavePath; }
    LineSettings lineSettings() const;

    // A symbolic link at path to the slave, replacing a stale link there. Removed by close().
    bool makeLink(const QString &path);

private:
    int m_master = -1;
    int m_watch = -1; // inotify on the slave
    QString m_slavePath;
    QString m_linkPath;
    QString m_error;
};

} // namespace qzsim
