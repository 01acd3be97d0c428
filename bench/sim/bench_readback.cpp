// SPDX-License-Identifier: GPL-3.0-or-later
// Time of an avrdude read-back of the whole 32 KB flash at 57600 baud from qzsim --realtime,
// next to the line-rate floor (every flash byte once, 10 bits a byte), as a ratio.

#include "qzsimprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {

// Seconds avrdude takes to read the whole flash back from a fresh qzsim; negative on failure.
double readBackSeconds(const QString &avrdude, const QStringList &simArguments)
{
    QzSim sim;
    if (!sim.start(simArguments)) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
        return -1;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(avrdude,
                  {"-q", "-q", "-p", "atmega328p", "-c", "stk500v1", "-P", sim.slavePath(), "-b",
                   "57600", "-D", "-U", "flash:r:" + sim.filePath("backup.hex") + ":i"});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        std::fprintf(stderr, "avrdude failed: %s\n", process.readAll().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 3;
    const QString avrdude = QStandardPaths::findExecutable("avrdude");
    if (avrdude.isEmpty()) {
        std::fprintf(stderr, "avrdude is not installed\n");
        return 1;
    }
    const double floorSeconds = 32768.0 * 10 / 57600;
    std::printf("read-back of 32768 bytes at 57600 baud, qzsim --realtime\n");
    std::printf("line-rate floor: %.3f s\n", floorSeconds);
    double best = 0;
    for (int run = 1; run <= runs; ++run) {
        const double seconds = readBackSeconds(avrdude, {"--realtime"});
        if (seconds < 0)
            return 1;
        best = run == 1 ? seconds : qMin(best, seconds);
        std::printf("run %d: %.3f s, ratio to floor %.3f\n", run, seconds, seconds / floorSeconds);
    }
    std::printf("best: %.3f s, ratio to floor %.3f\n", best, best / floorSeconds);
    // What avrdude spends on its own fixed waits (draining, syncing), with no line-rate pacing.
    const double unpaced = readBackSeconds(avrdude, {});
    if (unpaced < 0)
        return 1;
    std::printf("without --realtime: %.3f s\n", unpaced);
    return 0;
}
