// SPDX-License-Identifier: GPL-3.0-or-later
#include "avrboardprocess.h"

#include <QDeadlineTimer>
#include <QFile>

#ifndef AVRBOARD_MISSING
#define AVRBOARD_MISSING ""
#else
// When the build names something missing, the paths become empty literals so that this file still
// compiles; start() returns before it would use them.
#define AVRBRIDGE_PATH ""
#define ATMEGABOOT_HEX ""
#define AVR_APPLICATION_HEX ""
#endif

namespace {

QString flashFile(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("flash.bin"));
}

} // namespace

AvrBoard::~AvrBoard()
{
    stop();
}

QString AvrBoard::missing()
{
    return QStringLiteral(AVRBOARD_MISSING);
}

QString AvrBoard::bootloaderPath()
{
    return QStringLiteral(ATMEGABOOT_HEX);
}

QString AvrBoard::applicationPath()
{
    return QStringLiteral(AVR_APPLICATION_HEX);
}

bool AvrBoard::start(int timeoutMs)
{
    if (!missing().isEmpty()) {
        m_error = QStringLiteral("not built: %1 not found").arg(missing());
        return false;
    }
    m_messages.clear();
    m_process.start(QStringLiteral(AVRBRIDGE_PATH),
                    {QStringLiteral("--bootloader"), bootloaderPath(), QStringLiteral("--flash"),
                     flashFile(m_dir)});
    // One deadline covers the whole wait. The 50 ms slices let the loop notice partial lines and
    // an early exit of the child, and can overrun the deadline by about one slice.
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning &&
           !deadline.hasExpired())
        m_process.waitForReadyRead(50);
    m_messages += m_process.readAllStandardError();
    if (!m_process.canReadLine()) {
        m_error = QStringLiteral("avrbridge gave no port: %1 %2")
                      .arg(m_process.errorString(), QString::fromLocal8Bit(m_messages));
        return false;
    }
    // The first line on standard output is the port's path; trimming drops its line ending.
    m_slavePath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return true;
}

int AvrBoard::stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
    // Kept apart from the exit status, so a run that had to be killed gives -1 even though the
    // second wait succeeds.
    const bool ended = m_process.waitForFinished(timeoutMs);
    if (!ended) {
        m_process.kill();
        m_process.waitForFinished(timeoutMs);
    }
    // Read after the end, so that what the child wrote while shutting down is included.
    m_messages += m_process.readAllStandardError();
    return ended && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QByteArray AvrBoard::flash() const
{
    QFile file(flashFile(m_dir));
    // A file that can't be opened gives an empty array, just as an empty file does.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
