// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/toolrunner.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vesk {

namespace {

// avrdude is told to be quiet; this only bounds what a misbehaving tool can make us hold.
constexpr qsizetype OutputLimit = 64 * 1024;

// The longest a stopped tool is given to disappear after being killed.
constexpr int StopGraceMs = 5000;

} // namespace

QString programmerFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("avrdude.exe");
#else
    return QStringLiteral("avrdude");
#endif
}

ProcessToolRunner::ProcessToolRunner(QObject *parent) : ToolRunner(parent)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setInputChannelMode(QProcess::ManagedInputChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            &ProcessToolRunner::collectOutput);
    connect(&m_process, &QProcess::finished, this, &ProcessToolRunner::onFinished);
}

ProcessToolRunner::~ProcessToolRunner()
{
    // A tool left running would hold the device's port after the console has gone.
    disconnect(&m_process, nullptr, this, nullptr);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(StopGraceMs);
    }
}

QString ProcessToolRunner::findProgrammer(const QString &programFolder) const
{
    if (!programFolder.isEmpty()) {
        const QFileInfo beside(QDir(programFolder).filePath(programmerFileName()));
        if (beside.isFile() && beside.isExecutable())
            return beside.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("avrdude"));
}

bool ProcessToolRunner::start(const QString &program, const QStringList &arguments)
{
    if (isRunning())
        return false;
    m_run = ToolRun{};
    m_run.end = ToolRun::End::Running;
    m_stopping = false;
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.start(QIODevice::ReadOnly);
    // Only the start itself is awaited here; a program that cannot be executed is known at once.
    if (!m_process.waitForStarted()) {
        m_run.end = ToolRun::End::FailedToStart;
        m_run.startError = m_process.errorString();
        return false;
    }
    return true;
}

bool ProcessToolRunner::isRunning() const
{
    return m_run.end == ToolRun::End::Running;
}

void ProcessToolRunner::stop()
{
    if (!isRunning())
        return;
    m_stopping = true;
    m_process.kill();
    if (!m_process.waitForFinished(StopGraceMs) && isRunning()) {
        // The process did not go away; report the run as ended all the same so that no caller
        // waits for it forever.
        m_run.end = ToolRun::End::Stopped;
        emit finished();
    }
}

ToolRun ProcessToolRunner::run() const
{
    return m_run;
}

void ProcessToolRunner::collectOutput()
{
    m_run.output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
    if (m_run.output.size() > OutputLimit)
        m_run.output = m_run.output.right(OutputLimit);
}

void ProcessToolRunner::onFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!isRunning())
        return;
    collectOutput();
    m_run.exitCode = exitCode;
    if (m_stopping)
        m_run.end = ToolRun::End::Stopped;
    else if (status == QProcess::CrashExit)
        m_run.end = ToolRun::End::Crashed;
    else
        m_run.end = ToolRun::End::Exited;
    emit finished();
}

} // namespace vesk
