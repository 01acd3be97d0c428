// SPDX-License-Identifier: GPL-3.0-or-later
// A unit unplugged and plugged in again, over and over: qzsim goes away with --unplug-after and
// a new one comes up at the same link. The console must be ready again each time, its
// parameters read anew on the wire, without piling up file descriptors, objects or memory.
#include "fakeserialport.h"
#include "qzsimprocess.h"
#include "startuponsim.h"

#include "port/systemserialport.h"
#include "windows/form1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr int Cycles = 20;
constexpr int BootMs = 300;
// Long enough for the identification and the parameter read after the open, with room to spare.
constexpr int UnplugAfterMs = 2500;
// The look interval is shortened so the cycles do not wait on it; the benchmark times the real
// one.
constexpr int LookIntervalMs = 200;

int openFileDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

qint64 heapInUse()
{
#ifdef __GLIBC__
    return qint64(mallinfo2().uordblks);
#else
    return 0;
#endif
}

// What must not grow from one cycle to the next.
struct Resources {
    int descriptors = 0;
    qsizetype timers = 0;
    qsizetype objects = 0;
    qint64 heap = 0;

    static Resources of(Form1 &form)
    {
        return {openFileDescriptors(), form.findChildren<QTimer *>().size(),
                form.findChildren<QObject *>().size() +
                    form.port().findChildren<QObject *>().size(),
                heapInUse()};
    }
};

bool parametersRead(const QzSim &sim)
{
    return sim.lastReceived({"L", "M", "N", "O"});
}

} // namespace

class TestReconnectSim : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }
    void unpluggedAndBackTwentyTimes();
};

void TestReconnectSim::unpluggedAndBackTwentyTimes()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("ports"));
    const QString link = dir.filePath(QStringLiteral("ports/com2"));
    const QStringList unit{"--link",         link,
                           "--boot-ms",      QString::number(BootMs),
                           "--unplug-after", QString::number(UnplugAfterMs)};
    SharedState shared;
    FakeServices services;
    services.folder = dir.path();

    // The first unit stays through the start-up, which reads a little more.
    auto sim = std::make_unique<QzSim>();
    QStringList firstUnit = unit;
    firstUnit.last() = QString::number(UnplugAfterMs + 3000);
    QVERIFY2(sim->start(firstUnit), qPrintable(sim->error()));
    Form1 form(shared, services, createSystemSerialPort(dir.path()));
    form.portWatch().setLookInterval(LookIntervalMs);
    QVERIFY(startUpOnSim(form));
    const QString deviceLine = form.Label2->text();
    QVERIFY(deviceLine.startsWith(QStringLiteral("Device : DA10 (S/N 50731)")));

    Resources first;
    double slowestMs = 0;
    for (int cycle = 1; cycle <= Cycles; ++cycle) {
        QTRY_VERIFY_WITH_TIMEOUT(form.portWatch().isLost(), 10000);
        QElapsedTimer sinceLoss;
        sinceLoss.start();
        QCOMPARE(form.Label2->text(), QStringLiteral("disconnected, waiting for the unit on COM2"));
        QTRY_VERIFY_WITH_TIMEOUT(!sim->isRunning(), 5000); // the unplugged unit has ended
        sim = std::make_unique<QzSim>();
        QVERIFY2(sim->start(unit), qPrintable(sim->error()));

        QTRY_VERIFY_WITH_TIMEOUT(form.portWatch().state() == PortWatch::State::Connected, 15000);
        const double readyMs = double(sinceLoss.elapsed());
        slowestMs = qMax(slowestMs, readyMs);
        QVERIFY2(sim->waitFor(parametersRead, 5000), qPrintable(QString::number(cycle)));
        QCOMPARE(form.Label2->text(), deviceLine);
        QVERIFY(form.port().isOpen());

        if (cycle == 2)
            first = Resources::of(form);
        if (cycle >= 2) {
            const Resources now = Resources::of(form);
            QCOMPARE(now.descriptors, first.descriptors);
            QCOMPARE(now.timers, first.timers);
            QCOMPARE(now.objects, first.objects);
            if (cycle == Cycles) {
                std::printf("heap in use after cycle 2: %lld bytes, after cycle %d: %lld bytes\n",
                            first.heap, cycle, now.heap);
                QVERIFY2(now.heap - first.heap < 256 * 1024,
                         qPrintable(QString::number(now.heap - first.heap)));
            }
        }
    }
    std::printf("%d cycles; slowest from loss to ready: %.0f ms (looks every %d ms)\n", Cycles,
                slowestMs, LookIntervalMs);
    QVERIFY(services.messages.isEmpty());
}

QTEST_MAIN(TestReconnectSim)
#include "tst_reconnectsim.moc"
