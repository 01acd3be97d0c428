// SPDX-License-Identifier: GPL-3.0-or-later
// qzsim as a program: its options, its refusals, and how it ends.

#include "firmware/intelhex.h"
#include "qzsimprocess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Runs qzsim as a separate process and checks what its caller sees: exit code, standard output,
// standard error and the files it leaves. Runs that should end at once go through runToEnd, which
// returns the first three in this struct; the interrupt case instead starts a lasting unit through
// QzSim and signals it. The exit code starts at -1, which no case expects, so a run that hangs or
// crashes cannot pass for a refusal.
struct Ended {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs qzsim with arguments that should make it end at once.
Ended runToEnd(const QStringList &arguments)
{
    QProcess process;
    process.start(QzSim::program(), arguments);
    Ended ended;
    if (!process.waitForFinished(10000)) {
        process.kill();
        // Reaps the killed process, so that the QProcess is not destroyed while its child still
        // runs.
        process.waitForFinished();
        return ended;
    }
    // QProcess::exitCode() means nothing after a crash, so a crash is mapped to -1.
    ended.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ended.out = process.readAllStandardOutput();
    ended.err = process.readAllStandardError();
    return ended;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void refusesBadOptions_data();
    void refusesBadOptions();
    void neverReplacesAFileWithItsLink();
    void helpNamesTheFaultModes();
    void versionIsAnAnswer();
    void interruptEndsCleanlyAndSavesTheFlash();
};

// Exit code 2 goes with a command line that is wrong in itself, 1 with a well-formed one whose
// file cannot be used. The message column is a fragment that the error text must contain, so the
// wording around it may change.
void TestCommandLine::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("not a number") << QStringList{"--boot-ms", "soon"} << 2
                                  << QByteArray("--boot-ms");
    QTest::newRow("negative") << QStringList{"--reply-delay", "-5"} << 2
                              << QByteArray("--reply-delay");
    QTest::newRow("zero baud") << QStringList{"--bootloader-baud", "0"} << 2
                               << QByteArray("--bootloader-baud");
    QTest::newRow("missing value")
        << QStringList{"--unplug-after"} << 2 << QByteArray("unplug-after");
    QTest::newRow("negative noise delay")
        << QStringList{"--noise", "-1"} << 2 << QByteArray("--noise");
    // Three digits do not make whole bytes.
    QTest::newRow("reset noise with an odd digit")
        << QStringList{"--reset-noise", "F00"} << 2 << QByteArray("--reset-noise");
    // The length is even here, so only a check of the digits themselves can refuse it.
    QTest::newRow("reset noise not in hex")
        << QStringList{"--reset-noise", "0x"} << 2 << QByteArray("--reset-noise");
    QTest::newRow("keying not sped up")
        << QStringList{"--keying-speedup", "0"} << 2 << QByteArray("--keying-speedup");
    QTest::newRow("unknown option") << QStringList{"--fast"} << 2 << QByteArray("fast");
    QTest::newRow("stray argument") << QStringList{"com3"} << 2 << QByteArray("com3");
    QTest::newRow("missing flash file") << QStringList{"--flash", "/nonexistent/flash.hex"} << 1
                                        << QByteArray("/nonexistent/flash.hex");
    QTest::newRow("log in a missing folder") << QStringList{"--log", "/nonexistent/wire.log"} << 1
                                             << QByteArray("/nonexistent/wire.log");
}

void TestCommandLine::refusesBadOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    const Ended ended = runToEnd(arguments);
    QCOMPARE(ended.exitCode, exitCode);
    QVERIFY2(ended.err.contains(message), ended.err.constData());
    QVERIFY(ended.out.isEmpty()); // no slave path: nobody may take it for a running unit
}

void TestCommandLine::neverReplacesAFileWithItsLink()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("com3");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    const Ended ended = runToEnd({"--link", path});
    QCOMPARE(ended.exitCode, 1);
    QVERIFY2(ended.err.contains("com3"), ended.err.constData());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("precious"));

    // A bad Intel HEX file is refused with the line and the reason.
    const QString hex = dir.filePath("bad.hex");
    QFile bad(hex);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(":0300000001020FEB\n:0300000001020FEC\n:00000001FF\n");
    bad.close();
    const Ended refused = runToEnd({"--flash", hex});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("line 2") && refused.err.contains("checksum"),
             refused.err.constData());
}

void TestCommandLine::helpNamesTheFaultModes()
{
    const Ended ended = runToEnd({"--help"});
    QCOMPARE(ended.exitCode, 0);
    for (const char *option :
         {"--link", "--log", "--id-line", "--boot-ms", "--bootloader-ms", "--flash", "--flash-out",
          "--realtime", "--silent", "--garble", "--reply-delay", "--unplug-after", "--unplug-at-close", "--noise",
          "--no-bootloader", "--wrong-signature", "--drop-writes", "--clear-memories-on-write",
          "--reset-noise", "--keying-speedup", "--no-app"})
        QVERIFY2(ended.out.contains(option), option);
}

void TestCommandLine::versionIsAnAnswer()
{
    const Ended ended = runToEnd({"--version"});
    QCOMPARE(ended.exitCode, 0);
    QVERIFY2(ended.out.startsWith("qzsim ") && ended.err.isEmpty(), ended.out.constData());
}

void TestCommandLine::interruptEndsCleanlyAndSavesTheFlash()
{
    QzSim sim;
    const QString flashOut = sim.filePath("flash-out.hex");
    const QString link = sim.filePath("com5");
    QVERIFY2(sim.start({"--flash-out", flashOut, "--link", link}), qPrintable(sim.error()));
    // Seen here first, so that its absence after the interrupt shows qzsim removed it.
    QVERIFY(QFile::exists(link));
    QCOMPARE(::kill(pid_t(sim.process().processId()), SIGINT), 0);
    QVERIFY(sim.process().waitForFinished(10000));
    // The process has already ended by itself; an interrupt has to count as a normal end with code
    // 0.
    QCOMPARE(sim.stop(), 0);
    QVERIFY(!QFile::exists(link));
    QFile file(flashOut);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto image = vesk::parseIntelHex(file.readAll(), 32768);
    QVERIFY(image);
    // The saved file has to cover the whole 32768 bytes, not just a part of the flash.
    QCOMPARE(image->data.size(), 32768);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
