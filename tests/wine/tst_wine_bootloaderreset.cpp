// SPDX-License-Identifier: GPL-3.0-or-later
// The reset into the bootloader on Windows, read from Wine's trace of the serial layer
// (WINEDEBUG=+comm,+file) while vesk-cli.exe updates the firmware through avrdude.exe: between
// the console giving up its port and avrdude's first sync, each of the two runs raises DTR,
// the unit's reset line. A pseudo-terminal has no modem lines, so qzsim resets on every open
// whatever DTR does; only the trace shows what a real adapter would see.
#include "firmware/intelhex.h"
#include "hexfixture.h"
#include "qzsimprocess.h"
#include "wineprefix.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace vesk;
using namespace vesk::test;

namespace {

// One line of the trace that concerns the serial port: a control request or a write.
struct PortCall {
    QString thread;  // the trace's thread prefix: which program made the call
    QString handle;  // the port's handle in that program
    QString request; // "IOCTL_SERIAL_SET_DTR", ..., or "write"
    int length = 0;  // bytes written
};

// The serial control requests (+comm) and the writes (+file) in trace order; writes only on
// handles that received a control request, so files and pipes stay out.
QList<PortCall> portCalls(const QByteArray &trace)
{
    static const QRegularExpression ioctl(
        QStringLiteral(R"(^([0-9a-f:]+):trace:comm:\S+ (\S+) (IOCTL_SERIAL_\w+))"));
    static const QRegularExpression write(
        QStringLiteral(R"(^([0-9a-f:]+):trace:file:NtWriteFile \((\w+),[^,]*,[^,]*,[^,]*,)"
                       R"([^,]*,[^,]*,0x([0-9a-f]+),)"));
    QList<PortCall> calls;
    QSet<QString> ports; // thread + handle
    for (const QByteArray &raw : trace.split('\n')) {
        const QString line = QString::fromLatin1(raw);
        if (const auto m = ioctl.match(line); m.hasMatch()) {
            calls.append({m.captured(1), m.captured(2), m.captured(3), 0});
            ports.insert(m.captured(1) + m.captured(2));
        } else if (const auto w = write.match(line);
                   w.hasMatch() && ports.contains(w.captured(1) + w.captured(2))) {
            calls.append({w.captured(1), w.captured(2), QStringLiteral("write"),
                          w.captured(3).toInt(nullptr, 16)});
        }
    }
    return calls;
}

// For each program that used the port after the first (the console), in order: whether it
// raised DTR before its first write. Each such program takes the port only after the previous
// one has given it up, so its calls follow the previous one's last call in the trace.
QList<bool> dtrRisesBeforeFirstWrite(const QList<PortCall> &calls, QString *story)
{
    QList<bool> rises;
    if (calls.isEmpty())
        return rises;
    const QString console = calls.first().thread;
    QString run;
    bool rose = false;
    bool wrote = false;
    for (const PortCall &call : calls) {
        if (call.thread == console)
            continue;
        if (call.thread != run) {
            if (!run.isEmpty() && !wrote)
                rises.append(false);
            run = call.thread;
            rose = wrote = false;
        }
        if (story && !wrote)
            *story += call.thread + QLatin1Char(' ') + call.request + QLatin1Char('\n');
        if (wrote)
            continue;
        if (call.request == QLatin1String("IOCTL_SERIAL_SET_DTR"))
            rose = true;
        if (call.request == QLatin1String("write")) {
            wrote = true;
            rises.append(rose);
        }
    }
    if (!run.isEmpty() && !wrote)
        rises.append(false);
    return rises;
}

} // namespace

class TestWineBootloaderReset : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void bothRunsResetTheUnitIntoItsBootloader();

private:
    WinePrefix m_wine;
};

void TestWineBootloaderReset::initTestCase()
{
    QVERIFY2(m_wine.create(), qPrintable(m_wine.error()));
    QVERIFY(QFile::exists(VESK_WINDOWS_STAGE "/avrdude.exe"));
}

void TestWineBootloaderReset::bothRunsResetTheUnitIntoItsBootloader()
{
    const QString folder = m_wine.driveC() + QStringLiteral("/VESK");
    QProcess copy;
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-r"), QStringLiteral(VESK_WINDOWS_STAGE), folder});
    QVERIFY(copy.waitForFinished(60000) && copy.exitCode() == 0);
    QzSim sim;
    QVERIFY(writeFile(sim.filePath("former.hex"), toIntelHex(pattern(32 * 1024, 1))));
    QVERIFY(writeFile(sim.filePath("41100130.hex"), toIntelHex(pattern(1000, 2))));
    // Under Wine avrdude's first call comes long after the open: a bootloader that waits.
    QVERIFY2(sim.start({"--boot-ms", "1500", "--bootloader-ms", "2500", "--flash",
                        sim.filePath("former.hex")}),
             qPrintable(sim.error()));
    QVERIFY(m_wine.linkComPort(2, sim.slavePath()));

    QProcessEnvironment trace;
    trace.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("+comm,+file"));
    const WineRun write =
        m_wine.run(QStringLiteral("C:\\VESK\\vesk-cli.exe"),
                   {"--port", "2", "firmware", "write",
                    WinePrefix::windowsPath(sim.filePath("41100130.hex")), "--yes"},
                   {}, 300000, trace);
    QVERIFY2(write.code == 0, qPrintable(write.describe().right(4000)));

    QString story;
    const QList<bool> rises = dtrRisesBeforeFirstWrite(portCalls(write.err), &story);
    QStringList seen;
    for (const bool rose : rises)
        seen.append(rose ? QStringLiteral("DTR rose") : QStringLiteral("no DTR rise"));
    QVERIFY2(rises == (QList<bool>{true, true}),
             qPrintable(QStringLiteral("runs: %1\n%2").arg(seen.join(u','), story.right(6000))));
}

QTEST_GUILESS_MAIN(TestWineBootloaderReset)
#include "tst_wine_bootloaderreset.moc"
