// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vesk {

// How one run of an external tool ended.
struct ToolRun {
    enum class End {
        NotRun,        // nothing started yet
        Running,       // started, not ended
        FailedToStart, // the program could not be started; startError says why
        Exited,        // ended by itself; exitCode holds its status
        Crashed,       // ended abnormally
        Stopped,       // ended by stop() before it finished by itself
    };
    End end = End::NotRun;
    int exitCode = -1;
    QString startError;
    QString output; // what the tool wrote to its standard output and error, the last part only
};

// Starts an external tool as a separate process, without a shell: every argument reaches the
// tool as one element. Starting returns at once; finished() reports the end.
class ToolRunner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The programmer to run: avrdude in programFolder when present there, else the one on the
    // search path. Empty when neither exists.
    virtual QString findProgrammer(const QString &programFolder) const = 0;

    // Starts program with arguments. False when it could not be started; run() then says why.
    // At most one run at a time.
    virtual bool start(const QString &program, const QStringList &arguments) = 0;

    virtual bool isRunning() const = 0;

    // Ends a run under way at once and waits for it to be gone; does nothing otherwise.
    virtual void stop() = 0;

    // The present or last run.
    virtual ToolRun run() const = 0;

signals:
    // The run started by start() has ended (by itself, crashed or stopped).
    void finished();
};

// The real runner: QProcess.
class ProcessToolRunner : public ToolRunner {
    Q_OBJECT
public:
    explicit ProcessToolRunner(QObject *parent = nullptr);
    ~ProcessToolRunner() override;

    QString findProgrammer(const QString &programFolder) const override;
    bool start(const QString &program, const QStringList &arguments) override;
    bool isRunning() const override;
    void stop() override;
    ToolRun run() const override;

private:
    void collectOutput();
    void onFinished(int exitCode, QProcess::ExitStatus status);

    QProcess m_process;
    ToolRun m_run;
    bool m_stopping = false;
};

// The programmer's file name on this platform: "avrdude.exe" on Windows, "avrdude" elsewhere.
QString programmerFileName();

} // namespace vesk
