// SPDX-License-Identifier: GPL-3.0-or-later
// The console window left running for minutes against units that misbehave.
//
//   bench_soak [--seconds N] [--echo-hours H] [--keying-speedup S]
//              (defaults 300, 4 and 200)
//
// The real window starts up against qzsim on a pseudo-terminal. First it watches a beacon: the
// unit keys memory 1 at its own speed without a rest, so the echo never pauses long enough for
// the idle clearing, for H hours of keying compressed S times (qzsim --keying-speedup). Each
// hour it prints the echo characters the unit sent so far, the echo box's length and the
// resident memory. Then it runs for N seconds, a memory slot selected or played every few
// seconds, through three phases on the same link: a unit that fills the line with random bytes
// and broken records (qzsim --noise), a unit whose answers and echoes are corrupted (--garble),
// and a unit that is unplugged and plugged in again (--unplug-after, then a fresh qzsim at the
// same link). Prints the resident memory after the first minute of those (the first fifth of a
// shorter run) and at the end, and the CPU time spent over the wall time. A watchdog ends the
// run with a failure when the event loop stops turning.
#include "benchsupport.h"
#include "qzsimprocess.h"

#include "port/systemserialport.h"
#include "state/services.h"
#include "windows/form1.h"

#include <QLineEdit>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace vesk;
using vesk::bench::cpuSeconds;
using vesk::bench::QuietServices;

namespace {

constexpr int Port = 2;
constexpr int BootMs = 800;
constexpr int NoiseAfterMs = 6000;      // past the start-up's reads
constexpr int UnplugAfterMs = 4000;     // each plugged-in spell of the last phase
constexpr int ReconnectBoundMs = 15000; // how long the window is given to come back alone
constexpr int ClickEveryMs = 3000;
constexpr int StallLimitS = 60; // the event loop not turning this long is a hang
// Memory 1 of the simulated unit ("VVV DE QZ BEACON") keys for about 9.8 s at its 20 wpm: it is
// played again a little sooner, so the keyer never rests.
constexpr int BeaconReplayMs = 9000;

// Resident memory in KB, from /proc/self/status.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

std::atomic<qint64> heartbeat{0}; // seconds on the steady clock, set by the event loop

qint64 steadySeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void startWatchdog()
{
    heartbeat = steadySeconds();
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (steadySeconds() - heartbeat > StallLimitS) {
                std::printf("hang: the event loop has not turned for %d s\n", StallLimitS);
                std::fflush(stdout);
                std::_Exit(2);
            }
        }
    }).detach();
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Soak {
    QTemporaryDir dir;
    SharedState shared;
    QuietServices services;
    std::unique_ptr<Form1> form;
    std::unique_ptr<QzSim> sim;
    QElapsedTimer clock;
    int clicks = 0;

    QString link() const { return dir.filePath(QStringLiteral("ports/com%1").arg(Port)); }

    bool plugIn(const QStringList &fault)
    {
        sim = std::make_unique<QzSim>();
        if (sim->start(QStringList{"--link", link(), "--boot-ms", QString::number(BootMs)} + fault))
            return true;
        std::printf("qzsim: %s\n", qPrintable(sim->error()));
        return false;
    }

    // The window's port moved over to a unit with another fault, as the firmware window does.
    bool swapUnit(const QStringList &fault)
    {
        form->closePort();
        sim.reset();
        if (!plugIn(fault))
            return false;
        QString why;
        if (form->reopenPort(&why))
            return true;
        std::printf("reopen: %s\n", qPrintable(why));
        return false;
    }

    // Bytes the unit sent, counted from its log line by line: reading the whole log into this
    // process would itself grow the memory being measured.
    qint64 sentBytes() const
    {
        QFile log(sim->logPath());
        qint64 bytes = 0;
        if (!log.open(QIODevice::ReadOnly))
            return -1;
        while (!log.atEnd()) {
            const QByteArray line = log.readLine();
            if (const qsizetype at = line.indexOf(" out "); at > 0)
                bytes += (line.size() - at - 6) / 2;
        }
        return bytes;
    }

    // Echo characters the unit sent: its "#W" records, counted over the log line by line (a
    // record may be split between two writes).
    qint64 echoesSent() const
    {
        QFile log(sim->logPath());
        if (!log.open(QIODevice::ReadOnly))
            return -1;
        qint64 echoes = 0;
        char previous = 0;
        while (!log.atEnd()) {
            const QByteArray line = log.readLine();
            const qsizetype at = line.indexOf(" out ");
            if (at < 0)
                continue;
            for (const char c : QByteArray::fromHex(line.mid(at + 5).trimmed())) {
                echoes += previous == '#' && c == 'W';
                previous = c;
            }
        }
        return echoes;
    }

    bool opened(const QzSim &s) const
    {
        const auto events = s.events();
        return std::any_of(events.begin(), events.end(),
                           [](const QzSim::Record &r) { return r.bytes == "open"; });
    }
};

// The beacon: memory 1 played again and again at the unit's speed, keying compressed speedup
// times, for the given hours of keying. False when the unit cannot be reached.
bool watchBeacon(Soak &soak, int hours, int speedup)
{
    std::printf("beacon: %d h of keying memory 1 at the unit's speed, compressed %dx (qzsim "
                "--keying-speedup %d)\n",
                hours, speedup, speedup);
    QTimer beacon;
    // The first click selects memory 1 (its text and interval are read), every later one plays it.
    QObject::connect(&beacon, &QTimer::timeout, [&soak] { soak.form->Command1[0]->click(); });
    beacon.start(std::max(1, BeaconReplayMs / speedup));
    const qint64 hourMs = 3'600'000LL / speedup;
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = cpuSeconds();
    const long startKb = residentKb();
    long firstHourKb = -1;
    long lastHourKb = -1;
    for (int hour = 1; hour <= hours; ++hour) {
        while (clock.elapsed() < hour * hourMs)
            runFor(int(std::clamp<qint64>(hour * hourMs - clock.elapsed(), 1, 1000)));
        lastHourKb = residentKb();
        if (hour == 1)
            firstHourKb = lastHourKb;
        std::printf("beacon hour %d: %lld echo characters sent, echo box %lld characters, "
                    "%ld KB resident\n",
                    hour, soak.echoesSent(), qlonglong(soak.form->Text5->text().size()),
                    lastHourKb);
    }
    const double wallS = double(clock.elapsed()) / 1000;
    const double cpuS = cpuSeconds() - cpuStart;
    beacon.stop();
    runFor(500);
    std::printf("beacon: resident memory %ld KB at the start, %ld KB after the first hour, %ld KB "
                "after hour %d: growth %ld KB since the first hour; %lld bytes left unread in the "
                "port; CPU over wall %.2f s over %.0f s\n",
                startKb, firstHourKb, lastHourKb, hours, lastHourKb - firstHourKb,
                qlonglong(soak.form->port().bytesWaiting()), cpuS, wallS);
    return soak.shared.comPort == Port;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures show as they come, also through a pipe
    const QStringList args = app.arguments();
    auto option = [&args](const char *name, int fallback, int least) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i > 0 && i + 1 < args.size() ? std::max(least, args[i + 1].toInt()) : fallback;
    };
    const int seconds = option("--seconds", 300, 10);
    const int echoHours = option("--echo-hours", 4, 0);
    const int speedup = option("--keying-speedup", 200, 1);
    const qint64 totalMs = seconds * 1000LL;
    const qint64 baselineMs = std::min<qint64>(60000, totalMs / 5);

    startWatchdog();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [] { heartbeat = steadySeconds(); });
    beat.start(1000);

    Soak soak;
    QDir(soak.dir.path()).mkdir("ports");
    QFile ini(QDir(soak.dir.path()).filePath("VESK.INI"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write("COM PORT=2\r\n\r\n\r\n\r\n57600\r\n");
    ini.close();
    soak.services.folder = soak.dir.path();
    soak.services.printLimit = 5;

    if (!soak.plugIn({"--keying-speedup", QString::number(speedup)}))
        return 1;
    soak.form = std::make_unique<Form1>(soak.shared, soak.services,
                                        createSystemSerialPort(soak.dir.path()));
    if (!soak.form->startUp() || soak.shared.comPort != Port) {
        std::printf("start-up failed\n");
        return 1;
    }
    soak.form->show();
    if (echoHours > 0 && !watchBeacon(soak, echoHours, speedup))
        return 1;
    if (!soak.swapUnit({"--noise", QString::number(NoiseAfterMs)}))
        return 1;

    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&soak] {
        // Two clicks on each slot: the first selects it (reads its text), the second plays it.
        soak.form->Command1[(soak.clicks++ / 2) % 4]->click();
    });
    clicker.start(ClickEveryMs);

    const double cpuStart = cpuSeconds();
    soak.clock.start();
    long baselineKb = -1;
    auto runUntil = [&](qint64 ms) {
        while (soak.clock.elapsed() < ms) {
            if (baselineKb < 0 && soak.clock.elapsed() >= baselineMs)
                baselineKb = residentKb();
            const qint64 next = baselineKb < 0 ? std::min(ms, baselineMs) : ms;
            runFor(int(std::clamp<qint64>(next - soak.clock.elapsed(), 1, 1000)));
        }
    };

    std::printf("soak: %d s; noise, then garble, then unplug cycles\n", seconds);
    runUntil(totalMs * 2 / 5);
    std::printf("noise phase: %lld bytes from the unit, %d clicks so far, %ld KB resident, "
                "%lld characters in the echo box\n",
                soak.sentBytes(), soak.clicks, residentKb(),
                qlonglong(soak.shared.echoText.size()));

    if (!soak.swapUnit({"--garble"}))
        return 1;
    runUntil(totalMs * 4 / 5);
    std::printf("garble phase: %lld bytes from the unit, %d clicks so far, %ld KB resident\n",
                soak.sentBytes(), soak.clicks, residentKb());

    if (!soak.swapUnit({"--unplug-after", QString::number(UnplugAfterMs)}))
        return 1;
    int unplugs = 0, reconnects = 0;
    bool reconnectSupported = true;
    while (soak.clock.elapsed() < totalMs) {
        // Wait for the unit to vanish, then plug a fresh one in at the same link.
        while (soak.sim->isRunning() && soak.clock.elapsed() < totalMs)
            runFor(100);
        if (soak.sim->isRunning())
            break;
        ++unplugs;
        if (!soak.plugIn({"--unplug-after", QString::number(UnplugAfterMs)}))
            return 1;
        if (reconnectSupported) {
            QzSim &fresh = *soak.sim;
            const qint64 bound = soak.clock.elapsed() + ReconnectBoundMs;
            while (!soak.opened(fresh) && soak.clock.elapsed() < bound)
                runFor(100);
            if (soak.opened(fresh)) {
                ++reconnects;
                continue;
            }
            reconnectSupported = false;
            std::printf("reconnect: not supported by this build\n");
        }
        QString why;
        if (!soak.form->reopenPort(&why)) // the window cannot do it itself: do it for it
            std::printf("reopen: %s\n", qPrintable(why));
    }
    soak.sim.reset();
    runFor(200);

    const double wallS = double(soak.clock.elapsed()) / 1000;
    const double cpuS = cpuSeconds() - cpuStart;
    const long endKb = residentKb();
    std::printf("unplug phase: %d unplugs, %d reconnects by the window itself\n", unplugs,
                reconnects);
    std::printf("messages shown: %d; slot clicks: %d\n", soak.services.messages, soak.clicks);
    std::printf("resident memory: %ld KB after %.0f s, %ld KB at the end (%.0f s): growth %ld KB "
                "(limit 1024 KB)\n",
                baselineKb, double(baselineMs) / 1000, endKb, wallS, endKb - baselineKb);
    std::printf("CPU over wall: %.2f s over %.0f s = %.2f %% (limit 2 %%)\n", cpuS, wallS,
                100 * cpuS / wallS);
    return 0;
}
