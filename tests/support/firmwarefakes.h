// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fakeservices.h"

#include "firmware/firmwarehost.h"
#include "firmware/toolrunner.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace vesk::test {

// The main window's side: records what happened, in order, into a log it shares with the
// fake runner.
class FakeHost : public FirmwareHost {
public:
    explicit FakeHost(QStringList &log) : m_log(log) {}

    bool timerRunning = true;
    bool portOpen = true;
    bool reopenFails = false;
    bool identified = true; // a unit has identified itself on the port
    // A device no machine has: a real one (a pseudo-terminal of another test) may come and go
    // during a run, which the procedure takes for an unplugged unit.
    QString port = QStringLiteral("/dev/ttyVESK7");

    void pauseTicks() override
    {
        timerRunning = false;
        m_log << QStringLiteral("pauseTicks");
    }
    void resumeTicks() override
    {
        timerRunning = true;
        m_log << QStringLiteral("resumeTicks");
    }
    void closePort() override
    {
        portOpen = false;
        m_log << QStringLiteral("closePort");
    }
    bool reopenPort(QString *why) override
    {
        m_log << QStringLiteral("reopenPort");
        if (reopenFails) {
            *why = QStringLiteral("Device or resource busy");
            return false;
        }
        portOpen = true;
        return true;
    }
    QString programmerPort() const override { return port; }
    bool unitIdentified() const override { return identified; }

private:
    QStringList &m_log;
};

// The file a read-back run was told to write ("flash:r:<file>:i"); empty for any other run.
inline QString readBackFileOf(const QStringList &arguments)
{
    const QString operation = arguments.value(12);
    if (!operation.startsWith(QLatin1String("flash:r:")))
        return {};
    return operation.mid(8, operation.size() - 10);
}

// How one scripted programmer run behaves.
struct ScriptedRun {
    bool startFails = false;
    bool neverEnds = false;
    bool crashes = false;
    int durationMs = 30;
    int exitCode = 0;
    QString output;
    // From this time on, while the run goes on, its output is already there (avrdude complains
    // as it retries); -1: only at its end.
    int speaksAfterMs = -1;
    // Written to the read-back's file when the run ends ("flash:r:<path>:i"); nothing when
    // empty.
    QByteArray backup = ":0400000001020304F2\n:00000001FF\n";
};

// A programmer whose runs follow a script, one entry per start. It logs "start:<operation>"
// and "end", and what probe() gave at each start (the stage text then shown, for instance).
class FakeRunner : public ToolRunner {
public:
    explicit FakeRunner(QStringList &log) : m_log(log) {}

    QString programmer = QStringLiteral("/opt/fake tools/avrdude");
    QList<ScriptedRun> script;
    QList<QStringList> arguments;
    std::function<QString()> probe;
    QStringList probed;
    std::function<bool()> portIsOpen; // tells, at each start, whether the console holds the port
    QList<bool> portOpenAtStart;

    mutable QString searchedFolder; // where the programmer was last looked for

    QString findProgrammer(const QString &folder) const override
    {
        searchedFolder = folder;
        return programmer;
    }

    bool start(const QString &, const QStringList &args) override
    {
        arguments << args;
        if (probe)
            probed << probe();
        if (portIsOpen)
            portOpenAtStart << portIsOpen();
        m_current =
            arguments.size() <= script.size() ? script.at(arguments.size() - 1) : ScriptedRun{};
        m_run = ToolRun{};
        if (m_current.startFails) {
            m_run.end = ToolRun::End::FailedToStart;
            m_run.startError = QStringLiteral("No such file or directory");
            return false;
        }
        m_run.end = ToolRun::End::Running;
        m_log << QStringLiteral("start:") + args.value(12).left(7);
        if (!m_current.neverEnds)
            QTimer::singleShot(m_current.durationMs, this, [this] {
                end(m_current.crashes ? ToolRun::End::Crashed : ToolRun::End::Exited);
            });
        if (m_current.speaksAfterMs >= 0)
            QTimer::singleShot(m_current.speaksAfterMs, this, [this] {
                if (isRunning())
                    m_run.output = m_current.output;
            });
        return true;
    }
    bool isRunning() const override { return m_run.end == ToolRun::End::Running; }
    void stop() override
    {
        if (isRunning())
            end(ToolRun::End::Stopped);
    }
    ToolRun run() const override { return m_run; }

private:
    void end(ToolRun::End how)
    {
        if (!isRunning())
            return;
        const QString readBackFile = readBackFileOf(arguments.last());
        if (how == ToolRun::End::Exited && !readBackFile.isEmpty() && !m_current.backup.isEmpty()) {
            QFile file(readBackFile);
            if (file.open(QIODevice::WriteOnly))
                file.write(m_current.backup);
        }
        m_run.end = how;
        m_run.exitCode = how == ToolRun::End::Exited ? m_current.exitCode : -1;
        m_run.output = m_current.output;
        m_log << QStringLiteral("end");
        emit finished();
    }

    QStringList &m_log;
    ScriptedRun m_current;
    ToolRun m_run;
};

} // namespace vesk::test
