// SPDX-License-Identifier: GPL-3.0-or-later
#include "pseudoterminal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace qzsim {

namespace {

// Wraps the master side of a pseudo-terminal together with an inotify watch that tells when the
// slave is opened or closed. open() comes first, since it yields the slave path that makeLink()
// points to; close() takes down link, master and watch, and also runs from the destructor. Line
// settings are read back from the terminal on request, with the speed code translated to a plain
// number. When open() or makeLink() fails, the reason is kept in m_error.
int baudOf(speed_t speed)
{
    switch (speed) {
    case B300:
        return 300;
    case B600:
        return 600;
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B500000:
        return 500000;
    case B921600:
        return 921600;
    case B1000000:
        return 1000000;
    }
    // An unlisted rate becomes 0, which LineSettings::matches() accepts for no wanted baud.
    return 0;
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString LineSettings::text() const
{
    return QStringLiteral("%1 %2").arg(baud).arg(eightNoneOne ? "8N1" : "other");
}

PseudoTerminal::~PseudoTerminal()
{
    close();
}

bool PseudoTerminal::open()
{
    int slave = -1;
    char name[256] = {};
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) {
        m_error = systemError("openpty");
        return false;
    }
    // Raw, so that nothing the unit sends is altered before the line settings are set.
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::close(slave);
    m_slavePath = QString::fromLocal8Bit(name);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // Watched only now that our own open of the slave is over.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch < 0 || ::inotify_add_watch(m_watch, name, IN_OPEN | IN_CLOSE) < 0) {
        // The message is built before close(), whose own system calls could overwrite errno.
        m_error = systemError("inotify");
        close();
        return false;
    }
    return true;
}

QList<SlaveEvent> PseudoTerminal::slaveEvents()
{
    QList<SlaveEvent> events;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // The descriptor is non-blocking, so once the queue is drained read() returns -1 and the
        // loop ends. After close() m_watch is -1 and the list comes back empty.
        const ssize_t n = m_watch < 0 ? -1 : ::read(m_watch, buffer, sizeof buffer);
        if (n <= 0)
            return events;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & IN_OPEN)
                events.append(SlaveEvent::Opened);
            if (event->mask & IN_CLOSE)
                events.append(SlaveEvent::Closed);
            // Records vary in length: event->len bytes of name follow the fixed header.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

void PseudoTerminal::close()
{
    if (!m_linkPath.isEmpty()) {
        // Only our own link: another simulator may have taken the name since.
        if (QFileInfo(m_linkPath).isSymLink() && QFile::symLinkTarget(m_linkPath) == m_slavePath)
            QFile::remove(m_linkPath);
        m_linkPath.clear();
    }
    if (m_master >= 0)
        ::close(m_master);
    // -1 marks the descriptor as gone, so a second close(), such as the destructor's, does not
    // close a number since reused.
    m_master = -1;
    if (m_watch >= 0)
        ::close(m_watch);
    m_watch = -1;
}

LineSettings PseudoTerminal::lineSettings() const
{
    termios tio{};
    if (m_master < 0 || ::tcgetattr(m_master, &tio) != 0)
        return {};
    const bool eightNoneOne =
        (tio.c_cflag & CSIZE) == CS8 && !(tio.c_cflag & PARENB) && !(tio.c_cflag & CSTOPB);
    return {baudOf(::cfgetospeed(&tio)), eightNoneOne};
}

bool PseudoTerminal::makeLink(const QString &path)
{
    const QFileInfo existing(path);
    // isSymLink() is tested first because exists() follows the link: a dangling one would count as
    // absent and make symlink() fail.
    if (existing.isSymLink())
        QFile::remove(path);
    else if (existing.exists()) {
        m_error = QStringLiteral("%1 exists and is not a symbolic link").arg(path);
        return false;
    }
    if (::symlink(QFile::encodeName(m_slavePath).constData(),
                  QFile::encodeName(path).constData()) != 0) {
        m_error = systemError("symlink");
        return false;
    }
    // Recorded only once the link exists, so close() does not try to remove one this object never
    // made.
    m_linkPath = path;
    return true;
}

} // namespace qzsim
