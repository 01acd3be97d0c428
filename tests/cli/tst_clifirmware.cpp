// vesk-cli's firmware commands as a user runs them: the real program and the real avrdude
// against a simulated unit with a known flash, on a pseudo-terminal.

#include "cliprogram.h"
#include "firmware/intelhex.h"
#include "hexfixture.h"
#include "protocol/commands.h"
#include "protocol/memoryfile.h"
#include "qzsimprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr int Flash = 32 * 1024;

// A beacon site: vesk-cli copied into a folder of its own (where its backups go), a simulated
// unit holding a known flash, and a new firmware image in another folder.
struct Site {
    QTemporaryDir root;
    QString folder; // the program's folder, as the program sees it
    QString program;
    QString image;
    QByteArray formerFlash = pattern(Flash, 1);
    QByteArray firmware = pattern(3000, 2);
    QzSim sim;

    bool start(const QStringList &simArguments = {})
    {
        folder = QFileInfo(root.path()).canonicalFilePath() + QStringLiteral("/vesk site");
        program = folder + QStringLiteral("/vesk-cli");
        image = root.filePath(QStringLiteral("new firmware/41100130.hex"));
        if (!QDir().mkpath(folder) || !QDir().mkpath(QFileInfo(image).path()) ||
            !QFile::copy(QStringLiteral(VESK_CLI_PATH), program) ||
            !writeFile(image, toIntelHex(firmware)) ||
            !writeFile(sim.filePath("former.hex"), toIntelHex(formerFlash)))
            return false;
        if (sim.start(QStringList{"--flash", sim.filePath("former.hex"), "--flash-out",
                                  sim.filePath("after.hex")} +
                      simArguments))
            return true;
        qWarning() << sim.error();
        return false;
    }

    Result cli(const QStringList &arguments, const QByteArray &input = {}) const
    {
        return runProgram(program, QStringList{"--device", sim.slavePath()} + arguments, input);
    }

    QString backupPath() const { return folder + QStringLiteral("/82100123.bkp"); }
    QString oldBackupPath() const { return folder + QStringLiteral("/oldback.bkp"); }
    QString memoriesPath() const { return folder + QStringLiteral("/82100123.mem"); }

    // The memory file "memory export" writes for the unit as it is now.
    QByteArray exportMemories() const
    {
        const Result result = cli({"memory", "export", "-"});
        return result.code == 0 ? result.out : QByteArray();
    }

    // Whether the lines that write memories back (the main window's Save for each memory) have
    // reached the unit.
    bool memoriesWrittenBack(const QByteArray &memoryFile) const
    {
        const auto read = readMemoryFile(memoryFile);
        if (!std::holds_alternative<MemorySnapshot>(read))
            return false;
        const MemorySnapshot &snapshot = std::get<MemorySnapshot>(read);
        QByteArray lines;
        for (int slot = 1; slot <= 4; ++slot)
            lines += command::storeSlot(slot, snapshot.memories[slot - 1].repeat,
                                        snapshot.memories[slot - 1].text);
        return sim.received().contains(lines + command::toneFrequency(snapshot.tone));
    }

    int opens() const
    {
        int count = 0;
        for (const QzSim::Record &record : sim.events())
            count += record.bytes.startsWith("open");
        return count;
    }

    // The flash the unit holds once it is switched off.
    QByteArray flashAfter()
    {
        sim.stop();
        return flashOf(readFile(sim.filePath("after.hex")));
    }
};

// A pseudo-terminal for a program's standard input and error, as a person at a shell gives it.
class Terminal {
public:
    Terminal()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
        // Held open here too, so the master never sees a hang-up while the program starts.
        m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    }
    ~Terminal()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }

    QString slavePath() const { return m_slave >= 0 ? m_slavePath : QString(); }

    // Starts vesk-cli of site on the unit with its standard input and error on this terminal.
    void start(QProcess &process, const Site &site, const QStringList &arguments) const
    {
        process.setStandardInputFile(m_slavePath);
        process.setStandardErrorFile(m_slavePath);
        process.start(site.program, QStringList{"--device", site.sim.slavePath()} + arguments);
    }

    // What the program wrote, until it holds text or ms have passed.
    QByteArray readUntil(const QByteArray &text, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_seen.contains(text) && clock.elapsed() < ms) {
            pollfd fd{m_master, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0 || !(fd.revents & POLLIN))
                continue;
            char buffer[512];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0)
                m_seen.append(buffer, n);
        }
        return m_seen;
    }

    void type(const QByteArray &keys)
    {
        QCOMPARE(::write(m_master, keys.data(), keys.size()), keys.size());
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QByteArray m_seen;
};

} // namespace

class TestCliFirmware : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void backupInAScriptEqualsTheFlash();
    void writeBacksUpFirstAndAnEarlierFirmwareGoesBack();
    void questionOnATerminal();
    void memoriesClearedByTheWriteAreWrittenBack();
    void restoreDeclinedOnATerminal();
    void refusedBeforeThePortOpens_data();
    void refusedBeforeThePortOpens();
    void failures_data();
    void failures();
};

void TestCliFirmware::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        QSKIP("avrdude is not installed (scripts/install-deps.sh installs it)");
}

// A named backup in the middle of a script: the port goes to avrdude and comes back, and the
// script goes on with the unit that identified itself again.
void TestCliFirmware::backupInAScriptEqualsTheFlash()
{
    Site site;
    QVERIFY(site.start());
    const QString file = site.root.filePath(QStringLiteral("site a/unit 7.bkp"));
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(writeFile(file, "stale"));

    const Result run =
        site.cli({"--json", "run", "-"}, "firmware backup '" + file.toUtf8() + "'\ninfo\n");
    QVERIFY2(run.code == 0, qPrintable(run.describe()));
    const QList<QByteArray> documents = run.out.trimmed().split('\n');
    QCOMPARE(documents.size(), 2);
    const QJsonObject backup = QJsonDocument::fromJson(documents[0]).object();
    QCOMPARE(backup["backup"].toString(), file);
    QCOMPARE(backup["model"].toString(), "DA10");
    QCOMPARE(backup["firmware"].toString(), "1.23");
    QCOMPARE(backup["port"].toString(), site.sim.slavePath());
    QVERIFY(!backup.contains("old_backup"));
    QCOMPARE(QJsonDocument::fromJson(documents[1]).object()["serial"].toString(), "50731");
    // The program's own backups are left alone.
    QVERIFY(!QFile::exists(site.backupPath()));
    // vesk-cli, avrdude, vesk-cli again.
    QCOMPARE(site.opens(), 3);
    QCOMPARE(flashOf(readFile(file)), site.formerFlash);
    QCOMPARE(site.flashAfter(), site.formerFlash);
}

// The window's backup comes first (the earlier one kept as oldback.bkp), then the image; the
// backup of the present name can be written back afterwards, though that very write's
// read-back replaces it.
void TestCliFirmware::writeBacksUpFirstAndAnEarlierFirmwareGoesBack()
{
    Site site;
    QVERIFY(site.start());
    const Result write = site.cli({"--json", "firmware", "write", site.image, "--yes"});
    QVERIFY2(write.code == 0, qPrintable(write.describe()));
    const QJsonObject result = write.json().toObject();
    QCOMPARE(result["written"].toString(), site.image);
    QCOMPARE(result["backup"].toString(), site.backupPath());
    QVERIFY(!result.contains("old_backup"));
    QCOMPARE(result["firmware_before"].toString(), "1.23");
    QCOMPARE(result["firmware"].toString(), "1.23");
    QCOMPARE(flashOf(readFile(site.backupPath())), site.formerFlash);
    // The memories were saved beside the backup; the firmware kept them, so none is written back.
    QCOMPARE(result["memories"].toString(), site.memoriesPath());
    QCOMPARE(result["memories_restored"].toString(), "unchanged");
    const QByteArray saved = readFile(site.memoriesPath());
    QVERIFY(saved.contains("memory 1 repeat 30 text \"VVV DE QZ BEACON\""));
    QVERIFY(!site.memoriesWrittenBack(saved));
    // Without a terminal the progress is plain lines on standard error.
    const QString progress = QString::fromUtf8(write.err);
    QVERIFY2(!progress.contains(u'\r'), qPrintable(progress));
    QVERIFY2(progress.indexOf("read-back 100%\n") >= 0 &&
                 progress.indexOf("read-back 100%\n") < progress.indexOf("write 0%\n") &&
                 progress.indexOf("write 0%\n") < progress.indexOf("write 100%\n"),
             qPrintable(progress));

    const Result back = site.cli({"firmware", "write", site.backupPath(), "--yes"});
    QVERIFY2(back.code == 0, qPrintable(back.describe()));
    QVERIFY2(back.out.contains("written:           " + site.backupPath().toUtf8() + "\n"),
             back.out.constData());
    QVERIFY(back.out.contains("old_backup:        " + site.oldBackupPath().toUtf8() + "\n"));
    QVERIFY(back.out.contains("memories_restored: unchanged\n"));
    QCOMPARE(flashOf(readFile(site.oldBackupPath())), site.formerFlash);
    // The second backup shows what the first write left in the unit.
    QByteArray written = site.formerFlash;
    written.replace(0, site.firmware.size(), site.firmware);
    QCOMPARE(flashOf(readFile(site.backupPath())), written);
    QCOMPARE(site.flashAfter(), site.formerFlash);
}

// At a terminal the question names the unit, the image and the backup; anything but yes
// sends nothing after the identification.
void TestCliFirmware::questionOnATerminal()
{
    Site site;
    QVERIFY(site.start({"--boot-ms", "100"}));
    Terminal terminal;
    QVERIFY(!terminal.slavePath().isEmpty());
    QProcess process;
    terminal.start(process, site, {"firmware", "write", site.image});
    const QByteArray question = terminal.readUntil("[y/N] ", 15000);
    QVERIFY2(question.contains("The DA10 S/N 50731 with firmware 1.23 on " +
                               site.sim.slavePath().toUtf8() + " gets " + site.image.toUtf8()),
             question.constData());
    QVERIFY(question.contains("backed up first to " + site.backupPath().toUtf8()));
    QVERIFY(question.contains("Write new firmware binary file to Your device. Are You sure ?"));
    terminal.type("n\n");
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(terminal.readUntil("answer was not yes", 5000).contains("not written"));
    QTest::qWait(200);
    QCOMPARE(site.opens(), 1);
    QVERIFY(site.sim.received().isEmpty());
    QVERIFY(!QFile::exists(site.backupPath()));
}

// A firmware that lays out its memory anew clears the memories: they were saved before the
// update as "memory export" writes them, and --yes writes them back with the main window's Save,
// so that the unit holds them again.
void TestCliFirmware::memoriesClearedByTheWriteAreWrittenBack()
{
    Site site;
    QVERIFY(site.start({"--clear-memories-on-write"}));
    const QByteArray before = site.exportMemories();
    QVERIFY(before.contains("memory 4 repeat 300 text \"TEST 73\""));

    const Result write = site.cli({"--json", "firmware", "write", site.image, "--yes"});
    QVERIFY2(write.code == 0, qPrintable(write.describe()));
    const QJsonObject result = write.json().toObject();
    QCOMPARE(result["memories"].toString(), site.memoriesPath());
    QCOMPARE(result["memories_restored"].toString(), "yes");
    QCOMPARE(readFile(site.memoriesPath()), before);
    QVERIFY2(site.memoriesWrittenBack(before), site.sim.received().toHex(' ').constData());
    QCOMPARE(site.exportMemories(), before);
}

// At a terminal the memories that differ are named, and anything but yes leaves them as the
// new firmware has them: the result says so and the saved file keeps them.
void TestCliFirmware::restoreDeclinedOnATerminal()
{
    Site site;
    QVERIFY(site.start({"--clear-memories-on-write"}));
    const QByteArray before = site.exportMemories();
    Terminal terminal;
    QVERIFY(!terminal.slavePath().isEmpty());
    QProcess process;
    terminal.start(process, site, {"firmware", "write", site.image});
    QVERIFY(terminal.readUntil("Are You sure ? [y/N] ", 15000).endsWith("[y/N] "));
    terminal.type("y\n");
    const QByteArray question =
        terminal.readUntil("Write the saved memories back to the device ? [y/N] ", 60000);
    QVERIFY2(question.contains("Memories 1, 2, 3, 4 differ from what the device held before the "
                               "update. Write the saved memories back to the device ? [y/N] "),
             question.constData());
    terminal.type("n\n");
    QVERIFY(process.waitForFinished(15000));
    const QByteArray out = process.readAllStandardOutput();
    QVERIFY2(process.exitCode() == 0, out.constData());
    QVERIFY2(out.contains("memories:          " + site.memoriesPath().toUtf8() + "\n"),
             out.constData());
    QVERIFY(out.contains("memories_restored: no\n"));
    QCOMPARE(readFile(site.memoriesPath()), before);
    QVERIFY(!site.memoriesWrittenBack(before));
    QVERIFY(site.exportMemories().contains("memory 1 repeat 5 text \"\""));
}

void TestCliFirmware::refusedBeforeThePortOpens_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");

    const QByteArray none;
    QTest::newRow("no --yes and no terminal")
        << QStringList{"firmware", "write", "IMAGE"} << none
        << "standard input is not a terminal: give --yes to write without asking";
    QTest::newRow("no --yes in a script from standard input")
        << QStringList{"run", "-"} << QByteArray("info\nfirmware write 'IMAGE'\n")
        << "line 2: firmware write asks before it writes";
    QTest::newRow("not Intel HEX")
        << QStringList{"firmware", "write", "FILE", "--yes"}
        << QByteArray("MZ\x90\x00 not a hex file\n") << "is not a valid firmware image (line 1)";
    QTest::newRow("too big for the flash")
        << QStringList{"firmware", "write", "FILE", "--yes"} << toIntelHex(pattern(Flash + 16, 3))
        << "is not a valid firmware image";
    QTest::newRow("empty image") << QStringList{"firmware", "write", "FILE", "--yes"} << hexEnd()
                                 << "holds no data";
    QTest::newRow("missing image")
        << QStringList{"firmware", "write", "/nonexistent/41100130.hex", "--yes"} << none
        << "the firmware file /nonexistent/41100130.hex does not exist";
    QTest::newRow("backup into a missing folder")
        << QStringList{"firmware", "backup", "/nonexistent/unit.bkp"} << none
        << "the folder of /nonexistent/unit.bkp does not exist";
    QTest::newRow("no action") << QStringList{"firmware"} << none
                               << "firmware: missing backup or write";
    QTest::newRow("unknown action")
        << QStringList{"firmware", "erase"} << none << "unknown action \"erase\"";
    QTest::newRow("write without a file") << QStringList{"firmware", "write", "--yes"} << none
                                          << "firmware write: missing firmware file";
}

// Nothing reaches the unit, not even the reset of opening its port, and no file is touched.
void TestCliFirmware::refusedBeforeThePortOpens()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);

    Site site;
    QVERIFY(site.start({"--boot-ms", "100"}));
    const QString path = site.root.filePath(QStringLiteral("image.hex"));
    if (!file.isNull() && arguments.contains("FILE")) {
        QVERIFY(writeFile(path, file));
        arguments.replace(arguments.indexOf("FILE"), path);
    }
    arguments.replaceInStrings("IMAGE", site.image);
    file.replace("IMAGE", site.image.toUtf8());
    const Result result = site.cli(arguments, arguments.contains("-") ? file : QByteArray());
    QVERIFY2(result.code == 2, qPrintable(result.describe()));
    QVERIFY2(QString::fromUtf8(result.err).contains(message), qPrintable(result.describe()));
    QVERIFY(result.out.isEmpty());
    QTest::qWait(200);
    QCOMPARE(site.opens(), 0);
    QVERIFY(site.sim.received().isEmpty());
    QCOMPARE(QDir(site.folder).entryList(QDir::Files), QStringList{"vesk-cli"});
    QCOMPARE(site.flashAfter(), site.formerFlash);
}

void TestCliFirmware::failures_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("backupMade");
    QTest::addColumn<bool>("memoriesSaved");

    QTest::newRow("no bootloader")
        << QStringList{"--no-bootloader"}
        << "reading back the present firmware failed: the device did not answer" << false << true;
    QTest::newRow("another model")
        << QStringList{"--model", "DA20"}
        << "the unit is a DA20: firmware is written to a DA10 only; nothing was touched" << false
        << false;
    QTest::newRow("memories not read")
        << QStringList{"--reply-delay", "3000"}
        << "the memories of the device could not be read before the update: the unit did not "
           "answer \"L\" within 2 s; nothing was touched"
        << false << false;
    QTest::newRow("page writes dropped")
        << QStringList{"--drop-writes"} << "writing the new firmware failed: verification failed"
        << true << true;
}

// A failed step: exit code 1 and its reason; no write without a backup; the flash as it was
// unless the write itself went wrong.
void TestCliFirmware::failures()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, message);
    QFETCH(bool, backupMade);
    QFETCH(bool, memoriesSaved);

    Site site;
    QVERIFY(site.start(simArguments));
    const Result result = site.cli({"--json", "firmware", "write", site.image, "--yes"});
    QVERIFY2(result.code == 1, qPrintable(result.describe()));
    QVERIFY2(QString::fromUtf8(result.err).contains(message), qPrintable(result.describe()));
    QVERIFY(result.out.isEmpty());
    QCOMPARE(QFileInfo(site.backupPath()).size() > 0, backupMade);
    // Saved before the port was given up, and named where the update went wrong after that.
    QCOMPARE(QFile::exists(site.memoriesPath()), memoriesSaved);
    QCOMPARE(result.err.contains("memories from before the update are saved in " +
                                 site.memoriesPath().toUtf8()),
             memoriesSaved);
    const QByteArray after = site.flashAfter();
    QCOMPARE(after.mid(site.firmware.size()), site.formerFlash.mid(site.firmware.size()));
    if (!backupMade)
        QCOMPARE(after, site.formerFlash);
}

QTEST_GUILESS_MAIN(TestCliFirmware)
#include "tst_clifirmware.moc"
