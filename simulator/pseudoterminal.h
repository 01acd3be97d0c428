// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

// The master side of a pseudo-terminal. The slave is left closed, so that whoever opens it
// next is seen as "the port was opened" (the master stops reporting a hang-up).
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
    QString slavePath() const { return m_slavePath; }
    LineSettings lineSettings() const;

    // A symbolic link at path to the slave, replacing a stale link there. Removed by close().
    bool makeLink(const QString &path);

private:
    int m_master = -1;
    QString m_slavePath;
    QString m_linkPath;
    QString m_error;
};

} // namespace qzsim
