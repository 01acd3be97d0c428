// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/stopsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

// Turns stop signals into an ordinary quit of the event loop. The handler only sets a flag and
// writes one byte to a pipe; a notifier on the read end then calls quit() from within the loop,
// since Qt must not be called from a signal handler.
int stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t stopping = 0;

void requestStop(int signal)
{
    if (stopping) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    stopping = 1;
    const char byte = 0;
    [[maybe_unused]] const auto ignored = ::write(stopPipe[1], &byte, 1);
}

} // namespace

bool quitOnStopSignals(QCoreApplication &app)
{
    if (::pipe(stopPipe) != 0)
        return false;
    for (const int fd : stopPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    auto *notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    // Installed last, so that the handler finds the pipe and its notifier ready.
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    return true;
}

} // namespace vesk
