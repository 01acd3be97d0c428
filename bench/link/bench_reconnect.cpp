// SPDX-License-Identifier: GPL-3.0-or-later
// Reconnection of an unplugged unit, against qzsim through the real serial port.
//
// Prints: the CPU the console uses while it waits for an absent unit (over 10 s of waiting,
// with its real look interval and its echo-box timer running), and the time from a unit coming
// back (a new qzsim at the same link) to the console being ready again, its parameters read,
// over several unplug cycles.
#include "benchsupport.h"
#include "qzsimprocess.h"

#include "port/systemserialport.h"
#include "state/services.h"
#include "windows/form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace vesk;
using vesk::bench::cpuSeconds;
using vesk::bench::QuietServices;

namespace {

constexpr int BootMs = 800;
constexpr int IdleWaitMs = 10000;
constexpr int Cycles = 5;
// The unit stays this long after each open: through the reconnection's parameter read.
constexpr int UnplugAfterMs = 4000;

// Handles events until condition holds (checked every 10 ms) or timeoutMs passed.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(10);
    if (!condition())
        loop.exec();
    return condition();
}

// Handles events for ms milliseconds, as the program's own event loop does.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("ports"));
    const QStringList unit{"--link",         dir.filePath(QStringLiteral("ports/com2")),
                           "--boot-ms",      QString::number(BootMs),
                           "--unplug-after", QString::number(UnplugAfterMs + 4000)};
    QStringList replug = unit;
    replug.last() = QString::number(UnplugAfterMs);

    auto sim = std::make_unique<QzSim>();
    if (!sim->start(unit)) {
        std::printf("qzsim: %s\n", qPrintable(sim->error()));
        return 1;
    }
    SharedState shared;
    QuietServices services;
    services.folder = dir.path();
    Form1 form(shared, services, createSystemSerialPort(dir.path()));
    if (!form.startUp()) {
        std::printf("start-up failed\n");
        return 1;
    }
    const PortWatch &watch = form.portWatch();
    std::printf("look interval %d ms, unit boot %d ms\n", watch.lookInterval(), BootMs);

    QList<double> backToReady;
    for (int cycle = 1; cycle <= Cycles; ++cycle) {
        if (!waitUntil([&] { return watch.isLost(); }, 20000)) {
            std::printf("cycle %d: the loss was not noticed\n", cycle);
            return 1;
        }
        waitUntil([&] { return !sim->isRunning(); }, 5000);
        if (cycle == 1) {
            const double before = cpuSeconds();
            QElapsedTimer wall;
            wall.start();
            idle(IdleWaitMs);
            const double cpu = cpuSeconds() - before;
            std::printf("waiting for the absent unit: %.3f s CPU over %.1f s, %.3f %% CPU\n", cpu,
                        double(wall.elapsed()) / 1000, 100 * cpu * 1000 / double(wall.elapsed()));
        }
        sim = std::make_unique<QzSim>();
        if (!sim->start(replug)) {
            std::printf("qzsim: %s\n", qPrintable(sim->error()));
            return 1;
        }
        QElapsedTimer back;
        back.start();
        if (!waitUntil([&] { return watch.state() == PortWatch::State::Connected; }, 20000)) {
            std::printf("cycle %d: not ready again\n", cycle);
            return 1;
        }
        backToReady.append(double(back.elapsed()));
        std::printf("cycle %d: unit back to console ready: %.0f ms\n", cycle, backToReady.last());
    }
    std::sort(backToReady.begin(), backToReady.end());
    double sum = 0;
    for (double ms : backToReady)
        sum += ms;
    // The floor: the unit's boot, the handler's wait on the identification, the parameter
    // read's second and four replies each ending a pause with the handler's 50 ms wait; the
    // look adds up to one interval on top.
    const int floorMs = BootMs + 50 + 1000 + 4 * 50;
    std::printf("unit back to ready over %d cycles: min %.0f ms, mean %.0f ms, max %.0f ms; "
                "floor %d ms plus up to one look interval (%d ms)\n",
                Cycles, backToReady.first(), sum / double(backToReady.size()), backToReady.last(),
                floorMs, watch.lookInterval());
    return 0;
}
