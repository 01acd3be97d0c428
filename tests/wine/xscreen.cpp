// SPDX-License-Identifier: GPL-3.0-or-later
#include "xscreen.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

// Runs an Xvfb server on a free display number and takes pictures of it with ImageMagick's import.
// start() has to succeed before display() or save() are of use, as it sets the number both rely
// on. The destructor asks the server to terminate, so that it can remove its socket and lock file,
// and kills it only after ten seconds.
XScreen::~XScreen()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(10000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

// Tries display numbers until a server comes up. The process id spreads the first try, so tests
// running side by side seldom collide: process 1234 begins at 90 + 34 = 124.
bool XScreen::start(int width, int height)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed");
        return false;
    }
    // A display number no other server holds: its socket is the lock.
    for (int number = 90 + int(QCoreApplication::applicationPid() % 50); number < 400; ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
            QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        m_display = QStringLiteral(":%1").arg(number);
        m_server.start(xvfb, {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("%1x%2x24").arg(width).arg(height),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // Waits up to 100 times 100 ms for the socket, which shows that the server takes
        // connections. If the server exits early, perhaps because another took the number first,
        // the loop ends at once and the next number is tried.
        for (int tries = 0; tries < 100 && m_server.state() != QProcess::NotRunning; ++tries) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                return true;
            m_server.waitForFinished(100);
        }
        // The same QProcess is used for the next number, and it cannot be started while it still
        // runs.
        m_server.kill();
        m_server.waitForFinished();
    }
    m_error = QStringLiteral("Xvfb did not start: ") +
              QString::fromLocal8Bit(m_server.readAllStandardError());
    return false;
}

bool XScreen::save(const QString &pngPath) const
{
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-display"), m_display, QStringLiteral("-window"),
                  QStringLiteral("root"), pngPath});
    // The file size is checked as well as the exit code, so a missing or empty picture counts as a
    // failure.
    return import.waitForFinished(30000) && import.exitStatus() == QProcess::NormalExit &&
           import.exitCode() == 0 && QFile(pngPath).size() > 0;
}
