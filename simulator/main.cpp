// SPDX-License-Identifier: GPL-3.0-or-later
// qzsim: a QZ beacon keyer on a pseudo-terminal. See qzsim --help.

#include "flashimage.h"
#include "options.h"
#include "simulator.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs one simulated unit from the command line until it ends. Options are parsed first, then
// flash and memories are prepared, the simulator is started and its slave path printed; the flash
// is saved afterwards if asked for. SIGINT and SIGTERM reach the loop through this pipe: the
// handler writes to one end and run() polls the other.
int stopPipe[2] = {-1, -1};

void requestStop(int)
{
    const char byte = 0;
    // write() is one of the few calls a signal handler may make. The byte's value does not matter,
    // only that the read end becomes readable.
    [[maybe_unused]] const auto ignored = ::write(stopPipe[1], &byte, 1);
}

bool installStopSignals()
{
    if (::pipe(stopPipe) != 0)
        return false;
    for (int fd : stopPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN); // a reader of our stdout may go away early
    return true;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "qzsim: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int exitCode = 0;
    const auto options = qzsim::parseOptions(app.arguments(), exitCode);
    if (!options)
        return exitCode;

    QByteArray flash = qzsim::builtInFlash();
    QString error;
    if (!options->flashIn.isEmpty() &&
        !qzsim::loadFlash(options->flashIn, qzsim::Bootloader::FlashSize, flash, error))
        return fail(error);
    if (!installStopSignals())
        return fail("cannot create the stop pipe");

    qzsim::DeviceMemory memory = qzsim::DeviceMemory::defaults();
    // A slot given twice keeps the last value, as the list is in command-line order.
    for (const auto &[slot, stored] : options->memories)
        memory.memories[slot] = stored;
    qzsim::Simulator simulator(options->simulator, flash, memory);
    if (!simulator.start())
        return fail(simulator.error());
    std::printf("%s\n", qPrintable(simulator.slavePath()));
    // Stdout into a pipe is block-buffered, so without the flush a launching program would not see
    // the path while run() is busy.
    std::fflush(stdout);

    simulator.run(stopPipe[0]);

    if (!options->flashOut.isEmpty() && !qzsim::saveFlash(options->flashOut, flash, error))
        return fail(error);
    return 0;
}
