// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-cli's wall time against a unit that answers at the line rate (qzsim --realtime).
//
// For "info" and "memory export" it prints the median wall time of a whole invocation (process
// start to exit) next to the floor the unit itself sets: its boot time from the port's opening
// to its identification, plus every byte of that invocation on the wire at 19200 baud (10 bits
// a byte). The ratio is the figure to watch; the goal is at most 1.2.
#include "qzsimprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int BootMs = 800;
constexpr int Runs = 5;
constexpr double MsPerByte = 10.0 * 1000.0 / 19200.0;

struct Figure {
    double wallMs = 0;
    double floorMs = 0;
};

// One invocation: its wall time and the floor from the bytes it put on the wire.
std::optional<Figure> once(const QStringList &arguments)
{
    QzSim sim;
    if (!sim.start({"--realtime", "--boot-ms", QString::number(BootMs)}))
        return std::nullopt;
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(VESK_CLI_PATH),
                  QStringList{"--device", sim.slavePath()} + arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        std::fprintf(stderr, "vesk-cli failed: %s\n", process.readAllStandardError().constData());
        return std::nullopt;
    }
    Figure figure;
    figure.wallMs = clock.nsecsElapsed() / 1e6;
    sim.waitFor([](const QzSim &) { return false; }, 200); // let the log catch up
    const qsizetype bytes = sim.received().size() + sim.sent().size();
    figure.floorMs = BootMs + bytes * MsPerByte;
    return figure;
}

bool measure(const char *name, const QStringList &arguments)
{
    QList<Figure> figures;
    for (int i = 0; i < Runs; ++i) {
        const auto figure = once(arguments);
        if (!figure)
            return false;
        figures.append(*figure);
    }
    std::sort(figures.begin(), figures.end(),
              [](const Figure &a, const Figure &b) { return a.wallMs < b.wallMs; });
    const Figure median = figures[Runs / 2];
    std::printf("%-16s wall %7.1f ms   floor (boot %d ms + wire) %7.1f ms   ratio %.2f   "
                "(median of %d)\n",
                name, median.wallMs, BootMs, median.floorMs, median.wallMs / median.floorMs, Runs);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const bool ok = measure("info", {"info"}) &&
                    measure("memory export", {"memory", "export", dir.filePath("m.txt")});
    return ok ? 0 : 1;
}
