// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the console against qzsim through the real serial port.
//
// Prints: the wall time from the start of the load handler to its end, next to the floor set
// by the protocol's own pauses and the simulator's boot; the CPU time spent over that wall time
// (the waits block, so this stays small); and the time the scan needs to pass 60 absent ports.
#include "benchsupport.h"
#include "qzsimprocess.h"

#include "port/systemserialport.h"
#include "state/services.h"
#include "windows/form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace vesk;
using vesk::bench::cpuSeconds;
using vesk::bench::QuietServices;

namespace {

constexpr int BootMs = 800;
// Handler wait on the identification, the two 1000 ms pauses, four replies each ending their
// pause with the handler's 50 ms wait, the two 300 ms pauses, and "#T" ending the last pause.
constexpr int ProtocolMs = 50 + 1000 + 1000 + 4 * 50 + 300 + 300 + 50;

void writeSettings(const QString &folder, int port)
{
    QFile ini(QDir(folder).filePath("VESK.INI"));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QByteArray("COM PORT=") + QByteArray::number(port) + "\r\n\r\n\r\n\r\n57600\r\n");
}

struct Run {
    double wallMs = 0;
    double cpuMs = 0;
    double firstArrivalMs = 0;
    bool ok = false;
};

Run startUp(int configured, int devicePort)
{
    Run run;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("ports");
    writeSettings(dir.path(), configured);
    QzSim sim;
    if (!sim.start({"--link", dir.filePath(QStringLiteral("ports/com%1").arg(devicePort)),
                    "--boot-ms", QString::number(BootMs)})) {
        std::printf("qzsim: %s\n", qPrintable(sim.error()));
        return run;
    }
    SharedState shared;
    QuietServices services;
    services.folder = dir.path();
    Form1 form(shared, services, createSystemSerialPort(dir.path()));
    QElapsedTimer clock;
    QObject::connect(&form.port(), &SerialPort::portEvent, [&] {
        if (run.firstArrivalMs == 0)
            run.firstArrivalMs = double(clock.nsecsElapsed()) / 1e6;
    });
    const double cpuBefore = cpuSeconds();
    clock.start();
    run.ok = form.startUp() && shared.comPort == devicePort;
    run.wallMs = double(clock.nsecsElapsed()) / 1e6;
    run.cpuMs = (cpuSeconds() - cpuBefore) * 1000;
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rounds = 3;
    double wall = 0, cpu = 0;
    for (int i = 0; i < rounds; ++i) {
        const Run r = startUp(2, 2);
        if (!r.ok) {
            std::printf("start-up failed\n");
            return 1;
        }
        std::printf("start-up %d: %.0f ms wall, %.1f ms CPU\n", i + 1, r.wallMs, r.cpuMs);
        wall += r.wallMs;
        cpu += r.cpuMs;
    }
    wall /= rounds;
    cpu /= rounds;
    const int floorMs = BootMs + ProtocolMs;
    std::printf("start-up to ready: %.0f ms; protocol pauses + boot: %d ms; ratio %.3f\n", wall,
                floorMs, wall / floorMs);
    std::printf("CPU over wall during start-up: %.2f %%\n", 100 * cpu / wall);

    // 60 absent ports: COM2..COM61 missing, the unit on COM62. Opening the unit's port resets
    // it, so the time to the first arrival less the boot time is the time the scan spent.
    const Run far = startUp(2, 62);
    if (!far.ok) {
        std::printf("scan past 60 absent ports failed\n");
        return 1;
    }
    std::printf("60 absent ports passed, unit identified after %.0f ms (boot %d ms): %.1f ms "
                "for the absent ports and the open\n",
                far.firstArrivalMs, BootMs, far.firstArrivalMs - BootMs);
    return 0;
}
