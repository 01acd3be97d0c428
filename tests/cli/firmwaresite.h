// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The beacon site of the firmware command tests: vesk-cli in a folder of its own beside a
// simulated unit, and a pseudo-terminal to run it on as a person at a shell does.

#include "cliprogram.h"
#include "firmware/intelhex.h"
#include "hexfixture.h"
#include "protocol/commands.h"
#include "protocol/memoryfile.h"
#include "qzsimprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace vesk::test {

inline constexpr int Flash = 32 * 1024;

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

    // The folders, the program and the image, without a unit.
    bool prepare()
    {
        folder = QFileInfo(root.path()).canonicalFilePath() + QStringLiteral("/vesk site");
        program = folder + QStringLiteral("/vesk-cli");
        image = root.filePath(QStringLiteral("new firmware/41100130.hex"));
        return QDir().mkpath(folder) && QDir().mkpath(QFileInfo(image).path()) &&
               QFile::copy(QStringLiteral(VESK_CLI_PATH), program) &&
               writeFile(image, toIntelHex(firmware));
    }

    bool start(const QStringList &simArguments = {})
    {
        if (!prepare() || !writeFile(sim.filePath("former.hex"), toIntelHex(formerFlash)))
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

    int opens() const { return sim.opens(); }

    // The flash the unit holds once it is switched off.
    QByteArray flashAfter()
    {
        sim.stop();
        return flashOf(readFile(sim.filePath("after.hex")));
    }
};

// What a running program wrote on its standard error, read until it holds text, the program
// ends or ms have passed.
inline QByteArray errorUntil(QProcess &process, const QByteArray &text, int ms)
{
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    while (!err.contains(text) && process.state() == QProcess::Running && clock.elapsed() < ms) {
        process.waitForReadyRead(100);
        err += process.readAllStandardError();
    }
    return err;
}

// How a firmware command ended that lost its unit's port in the middle of the write.
struct UnplugRun {
    QByteArray err;      // what it wrote on standard error
    int code = -1;       // its exit code
    qint64 endedMs = -1; // from the unplug to its end; -1 when it got no second into the write
};

// Runs program with arguments until it reports "write 0%", lets the write go on for intoWriteMs,
// then pulls the plug with unplug() and waits for the program to end.
inline UnplugRun unplugDuringTheWrite(const QString &program, const QStringList &arguments,
                                      const std::function<void()> &unplug, int intoWriteMs = 1000)
{
    UnplugRun run;
    QProcess process;
    process.start(program, arguments);
    process.waitForStarted(10000);
    run.err = errorUntil(process, "write 0%", 120000);
    if (run.err.contains("write 0%") && !process.waitForFinished(intoWriteMs)) {
        QElapsedTimer clock;
        clock.start();
        unplug();
        if (process.waitForFinished(60000))
            run.endedMs = clock.elapsed();
        qInfo("from unplug to vesk-cli ended (avrdude stopped): %lld ms", clock.elapsed());
    }
    process.kill();
    process.waitForFinished();
    run.err += process.readAllStandardError();
    run.code = process.exitCode();
    return run;
}

// That a run which lost its port during the write ended soon after the unplug, failed, and told
// what happened and the way back.
inline void checkToldUnplug(const UnplugRun &run)
{
    QVERIFY2(run.endedMs >= 0, run.err.constData());
    QVERIFY2(run.endedMs < 10000, qPrintable(QString::number(run.endedMs)));
    QCOMPARE(run.code, 1);
    const QString message = QString::fromUtf8(run.err);
    QVERIFY2(message.contains("went away while the programmer was writing the new firmware"),
             qPrintable(message));
    QVERIFY2(message.contains("vesk-cli firmware recover FILE --model DA10"), qPrintable(message));
}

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

} // namespace vesk::test
