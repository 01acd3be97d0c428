// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-cli.exe under Wine against a simulated unit on COM2 gives the answers of the Linux
// vesk-cli against the same unit, and sends the unit the same lines.
#include "cliprogram.h"
#include "firmware/intelhex.h"
#include "hexfixture.h"
#include "qzsimprocess.h"
#include "wineprefix.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// What one program did to a fresh unit: its answer and the lines the unit received.
struct Outcome {
    Result result;
    QList<QByteArray> lines;
};

QList<QByteArray> receivedLines(const QzSim &sim)
{
    QList<QByteArray> lines;
    for (const QzSim::Line &line : sim.receivedLines())
        lines.append(line.text);
    return lines;
}

// Windows' text mode ends lines with CR LF; the texts are compared without that.
QByteArray unixLines(QByteArray text)
{
    return text.replace("\r\n", "\n");
}

// The folders "info" names are each system's own, and the keying state's "since" is the moment
// each run began watching; the rest of an answer is the same.
QByteArray withoutFolders(const QByteArray &out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(out);
    if (!doc.isObject() || !doc.object().contains("folders"))
        return out;
    QJsonObject object = doc.object();
    object.remove("folders");
    QJsonObject keying = object.value("keying").toObject();
    if (keying.contains("since")) {
        keying.remove("since");
        object.insert("keying", keying);
    }
    return QJsonDocument(object).toJson();
}

} // namespace

class TestWineCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sameAnswersAndWireLinesAsLinux_data();
    void sameAnswersAndWireLinesAsLinux();
    void firmwareWriteKeepsBackupAndMemories();

private:
    // Runs arguments ("%FILE%" standing for file) on a fresh unit, by the Linux or Windows build.
    Outcome runLinux(const QStringList &arguments, const QString &file);
    Outcome runWindows(const QStringList &arguments, const QString &file);
    bool settle(const QzSim &sim, const Result &result) const;

    WinePrefix m_wine;
};

void TestWineCli::initTestCase()
{
    QVERIFY2(m_wine.create(), qPrintable(m_wine.error()));
    QVERIFY(QFile::exists(VESK_WINDOWS_STAGE "/vesk-cli.exe"));
}

// The unit's log is complete once the program has ended and the log stops growing.
bool TestWineCli::settle(const QzSim &sim, const Result &result) const
{
    qsizetype size = -1;
    return result.code >= 0 && sim.waitFor([&](const QzSim &s) {
        const qsizetype now = s.log().size();
        const bool still = now == size;
        size = now;
        return still;
    });
}

Outcome TestWineCli::runLinux(const QStringList &arguments, const QString &file)
{
    QzSim sim;
    if (!sim.start({"--boot-ms", "100"}))
        return {};
    QStringList args = arguments;
    args.replaceInStrings("%FILE%", file);
    Result result = runProgram(VESK_CLI_PATH, QStringList{"--device", sim.slavePath()} + args);
    result.out.replace(sim.slavePath().toUtf8(), "COM2");
    return {result, settle(sim, result) ? receivedLines(sim) : QList<QByteArray>{}};
}

Outcome TestWineCli::runWindows(const QStringList &arguments, const QString &file)
{
    QzSim sim;
    if (!sim.start({"--boot-ms", "100"}) || !m_wine.linkComPort(2, sim.slavePath()))
        return {};
    QStringList args = arguments;
    args.replaceInStrings("%FILE%", WinePrefix::windowsPath(file));
    const WineRun run =
        m_wine.run(VESK_WINDOWS_STAGE "/vesk-cli.exe", QStringList{"--port", "2"} + args);
    // A file is named as Windows names it.
    const QByteArray out =
        unixLines(run.out).replace(WinePrefix::windowsPath(file).toUtf8(), file.toUtf8());
    const Result result{run.code, out, run.err};
    return {result, settle(sim, result) ? receivedLines(sim) : QList<QByteArray>{}};
}

void TestWineCli::sameAnswersAndWireLinesAsLinux_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("file"); // the content of %FILE% before the run

    const QByteArray memories = "VESK memory file 1\n"
                                "tone 650\n"
                                "output-mode 4\n"
                                "reverse on\n"
                                "memory 1 repeat 7 text \" A \"\n"
                                "memory 2 repeat 65535 text \"  DE \\\"QZ\\\" # \"\n"
                                "memory 3 repeat 5 text \"\"\n"
                                "memory 4 repeat 300 text \"\\xc4\"\n";
    QTest::newRow("version") << QStringList{"--version"} << QByteArray();
    QTest::newRow("info as JSON") << QStringList{"--json", "info"} << QByteArray();
    QTest::newRow("memory set") << QStringList{"memory",         "set",      "2",
                                               "  DE \"QZ\" # ", "--repeat", "65535"}
                                << QByteArray();
    QTest::newRow("memory get all") << QStringList{"--json", "memory", "get"} << QByteArray();
    QTest::newRow("memory export") << QStringList{"memory", "export", "-"} << QByteArray();
    QTest::newRow("memory import") << QStringList{"memory", "import", "%FILE%"} << memories;
}

void TestWineCli::sameAnswersAndWireLinesAsLinux()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    const QString path = m_wine.filePath("memories.txt");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    out.close();

    const Outcome linux = runLinux(arguments, path);
    QVERIFY2(linux.result.code == 0, qPrintable(linux.result.describe()));
    const Outcome windows = runWindows(arguments, path);
    QVERIFY2(windows.result.code == 0, qPrintable(windows.result.describe()));

    QCOMPARE(withoutFolders(windows.result.out), withoutFolders(linux.result.out));
    QCOMPARE(windows.lines, linux.lines);
    // The unit heard something wherever the command talks to it.
    QVERIFY(arguments.contains("--version") || !windows.lines.isEmpty());
}

// "firmware write --yes" by vesk-cli.exe in a folder of its own: avrdude.exe beside it reads
// the flash back into the backup and writes the image through Wine's COM2, and the memories the
// write cleared are written back.
void TestWineCli::firmwareWriteKeepsBackupAndMemories()
{
    using namespace vesk;
    using namespace vesk::test;
    const QString folder = m_wine.driveC() + QStringLiteral("/VESK");
    QProcess copy;
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-r"), QStringLiteral(VESK_WINDOWS_STAGE), folder});
    QVERIFY(copy.waitForFinished(60000) && copy.exitCode() == 0);
    const QByteArray former = pattern(32 * 1024, 1);
    const QByteArray firmware = pattern(3000, 2);
    QzSim sim;
    QVERIFY(writeFile(sim.filePath("former.hex"), toIntelHex(former)));
    QVERIFY(writeFile(sim.filePath("41100130.hex"), toIntelHex(firmware)));
    // avrdude.exe's first call reaches the unit about 600 ms after its reset under Wine (300 ms
    // natively): the unit boots and its bootloader waits longer than by default here.
    QVERIFY2(sim.start({"--boot-ms", "1500", "--bootloader-ms", "1500", "--flash",
                        sim.filePath("former.hex"), "--flash-out", sim.filePath("after.hex"),
                        "--clear-memories-on-write"}),
             qPrintable(sim.error()));
    QVERIFY(m_wine.linkComPort(2, sim.slavePath()));
    const QString program = QStringLiteral("C:\\VESK\\vesk-cli.exe");
    const WineRun before = m_wine.run(program, {"--port", "2", "memory", "export", "-"});
    QVERIFY2(before.code == 0 && before.out.startsWith("VESK memory file"),
             qPrintable(before.describe()));

    const WineRun write =
        m_wine.run(program,
                   {"--port", "2", "firmware", "write",
                    WinePrefix::windowsPath(sim.filePath("41100130.hex")), "--yes"},
                   {}, 300000);
    QVERIFY2(write.code == 0, qPrintable(write.describe()));
    const WineRun after = m_wine.run(program, {"--port", "2", "memory", "export", "-"});
    QVERIFY2(after.code == 0, qPrintable(after.describe()));
    QCOMPARE(unixLines(after.out), unixLines(before.out));

    QCOMPARE(flashOf(readFile(folder + QStringLiteral("/82100123.bkp"))), former);
    QCOMPARE(sim.stop(), 0);
    QCOMPARE(flashOf(readFile(sim.filePath("after.hex"))).left(firmware.size()), firmware);
}

QTEST_GUILESS_MAIN(TestWineCli)
#include "tst_wine_cli.moc"
