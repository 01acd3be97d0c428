// SPDX-License-Identifier: GPL-3.0-or-later
// The whole firmware update against the simulated unit at real line speed, next to the two
// programmer runs alone. Prints the figures; asserts nothing.
//
//   bench_firmware_update [image bytes]     (default 16384)
#include "firmware/intelhex.h"
#include "firmwarefakes.h"
#include "hexfixture.h"
#include "ptyhost.h"
#include "qzsimprocess.h"
#include "windows/form4.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace vesk;
using namespace vesk::test;

namespace {

// What the original fixed sequence of stages took, whatever the tool did.
constexpr double FixedSequenceSeconds = 52.0;

QStringList simArguments(const QzSim &sim)
{
    return {"--realtime", "--flash", sim.filePath("former.hex")};
}

// The hex file must be on disk before the start, because its path goes to the simulator on the
// command line. Both measurements come through here, so each begins with a fresh simulator holding
// the same 32 KB of flash. On false the caller gives up and returns -1.
bool prepareSim(QzSim &sim)
{
    if (!writeFile(sim.filePath("former.hex"), toIntelHex(pattern(32 * 1024, 1))))
        return false;
    if (!sim.start(simArguments(sim))) {
        std::fprintf(stderr, "qzsim: %s\n", qPrintable(sim.error()));
        return false;
    }
    return true;
}

// The two programmer runs alone, back to back, as the update makes them.
double programmerRunsSeconds(const QString &avrdude, const QString &firmware, const QString &dir)
{
    QzSim sim;
    if (!prepareSim(sim))
        return -1;
    // The list ends in -U on purpose: each run appends its own operation as that option's value.
    // -D turns off the chip erase before a write.
    const QStringList common{"-q", "-q",       "-p", "atmega328p",
                             "-c", "stk500v1", "-P", sim.slavePath(),
                             "-b", "57600",    "-D", "-U"};
    QElapsedTimer clock;
    clock.start();
    // The order matches the update: the flash is read into a backup first, then the new image is
    // written. The trailing :i selects Intel HEX for both files.
    for (const QString &operation :
         {"flash:r:" + dir + "/alone.bkp:i", "flash:w:" + firmware + ":i"}) {
        QProcess tool;
        tool.start(avrdude, common + QStringList{operation});
        // Each run gets up to ten minutes. A timeout and a nonzero exit code count alike as
        // failure.
        if (!tool.waitForFinished(600000) || tool.exitCode() != 0) {
            std::fprintf(stderr, "avrdude failed: %s\n", tool.readAllStandardError().constData());
            return -1;
        }
    }
    // Covers both processes from start to exit, so avrdude's own start-up and syncing are
    // included.
    return clock.elapsed() / 1000.0;
}

// The whole update through the window: confirmation, backup, write, port and timer back.
double wholeUpdateSeconds(const QString &firmwareFolder, const QString &programFolder,
                          QString *result)
{
    QzSim sim;
    if (!prepareSim(sim))
        return -1;
    PtyHost host(sim.slavePath());
    if (!host.open())
        return -1;
    QStringList log;
    FakeServices services;
    services.folder = programFolder;
    ProcessToolRunner runner;
    SharedState shared;
    // No console window runs here to identify a unit, so the model and version are filled in by
    // hand before the form is built.
    shared.deviceModel = QStringLiteral("DA10");
    shared.firmwareVersion = QStringLiteral("1.23");
    Form4 form(shared, services, host, runner);
    form.show();
    form.setFolder(firmwareFolder);
    // Row 0 is the image, since main puts just one file in this folder.
    form.File1->setCurrentRow(0);
    QElapsedTimer clock;
    clock.start();
    // click() calls the connected handler directly, so the time read next covers everything the
    // handler does before it returns.
    form.Command1->click();
    const double seconds = clock.elapsed() / 1000.0;
    *result = services.messages.value(0).second;
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Text that is not a number becomes 0 and is refused by the range check below.
    const int imageBytes = argc > 1 ? QByteArray(argv[1]).toInt() : 16 * 1024;
    const QString avrdude = QStandardPaths::findExecutable(QStringLiteral("avrdude"));
    if (avrdude.isEmpty() || imageBytes <= 0 || imageBytes > 32 * 1024) {
        std::fprintf(stderr, "needs avrdude on the path and an image of 1 to 32768 bytes\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString firmwareFolder = dir.filePath("firmware");
    const QString programFolder = dir.filePath("program");
    QDir().mkpath(firmwareFolder);
    QDir().mkpath(programFolder);
    const QString firmware = firmwareFolder + QStringLiteral("/41100130.bin");
    // The content is Intel HEX text despite the .bin name. The pattern's second argument is 2 here
    // and 1 for the former flash.
    writeFile(firmware, toIntelHex(pattern(imageBytes, 2)));

    const double alone = programmerRunsSeconds(avrdude, firmware, dir.path());
    QString result;
    const double whole = wholeUpdateSeconds(firmwareFolder, programFolder, &result);
    // Either function returns -1 on failure; refusing zero as well keeps the ratio below from
    // dividing by it.
    if (alone <= 0 || whole <= 0) {
        std::fprintf(stderr, "benchmark did not run\n");
        return 1;
    }
    std::printf("image %d bytes, qzsim --realtime, read-back at 57600, write at 57600\n",
                imageBytes);
    std::printf("two avrdude runs alone:   %6.1f s\n", alone);
    std::printf("whole update:             %6.1f s  (ratio %.2f; includes the 2 s reset pause)\n",
                whole, whole / alone);
    // With a whole update of 26 s this prints 50%, from 100 * 26 / 52.
    std::printf("original fixed sequence:  %6.1f s  (whole update is %.0f%% of it)\n",
                FixedSequenceSeconds, 100.0 * whole / FixedSequenceSeconds);
    std::printf("result: %s\n", qPrintable(QString(result).replace('\n', " / ")));
    return 0;
}
