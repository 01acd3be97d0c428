// SPDX-License-Identifier: GPL-3.0-or-later
#include "wineprefix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Gives a test its own Wine prefix in a temporary folder and runs Windows programs there. The
// constructor builds one environment, which run(), start(), killAll() and waitIdle() all pass to
// their processes; its WINEPREFIX decides which Wine server they reach. create() has to succeed
// before the COM port, registry and program calls are of use. Settings that Wine reads at its
// start, such as configured ports, count only after the running server has ended, hence restart()
// and the wait in useDesktop().
constexpr int PrefixTimeoutMs = 240000;

} // namespace

void logReport(const QByteArray &report)
{
    // Trimming also drops the carriage return a Windows program leaves at the line end.
    for (const QByteArray &line : report.split('\n'))
        if (!line.startsWith("PASS"))
            qInfo("%s", line.trimmed().constData());
}

QString WineRun::describe() const
{
    // Both outputs go into one arg() call, so a "%3" printed by the program stays as it is. Only
    // the last 4000 bytes of the errors are kept.
    return QStringLiteral("exit %1, out: %2, err: %3")
        .arg(code)
        .arg(QString::fromUtf8(out), QString::fromUtf8(err.right(4000)));
}

WinePrefix::WinePrefix()
{
    m_wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    m_wineserver = QStandardPaths::findExecutable(QStringLiteral("wineserver"));
    m_env = QProcessEnvironment::systemEnvironment();
    // Without these two, Wine cannot open windows on the screen of whoever runs the tests;
    // useDesktop() puts DISPLAY back for a test that needs one.
    m_env.remove(QStringLiteral("DISPLAY"));
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_env.insert(QStringLiteral("HOME"), m_dir.path());
    m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    m_env.insert(QStringLiteral("WINEPREFIX"), m_dir.filePath(QStringLiteral("prefix")));
    m_env.insert(QStringLiteral("WINEARCH"), QStringLiteral("win64"));
    m_env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // An empty value disables mscoree and mshtml, so wineboot does not stop to offer Mono and
    // Gecko; "d" disables the program that writes menu entries.
    m_env.insert(QStringLiteral("WINEDLLOVERRIDES"),
                 QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));
    // Qt under Wine: no console colours or locale surprises in what the programs print.
    m_env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
}

WinePrefix::~WinePrefix()
{
    // The body runs before m_dir is destroyed, so Wine's processes are told to end before their
    // folder is deleted. Without wineserver there is nothing to end.
    if (!m_wineserver.isEmpty())
        killAll();
}

bool WinePrefix::create()
{
    if (m_wine.isEmpty() || m_wineserver.isEmpty()) {
        m_error = QStringLiteral("Wine is not installed");
        return false;
    }
    const WineRun boot =
        run(QStringLiteral("wineboot"), {QStringLiteral("--init")}, {}, PrefixTimeoutMs);
    // A code of -1 (not started, crashed, timed out) fails here too. Waiting for the server to end
    // lets it finish writing the prefix before a test uses it.
    if (boot.code != 0 || !waitIdle(PrefixTimeoutMs)) {
        m_error = QStringLiteral("wineboot failed: ") + boot.describe();
        return false;
    }
    if (!QFileInfo(driveC() + QStringLiteral("/windows/system32")).isDir()) {
        m_error = QStringLiteral("the prefix has no system32 folder");
        return false;
    }
    return true;
}

// Takes the first folder under users, in name order, that is not "Public"; empty when there is
// none, as before create().
QString WinePrefix::localAppData() const
{
    // Wine names the prefix's one user after the Linux user; "Public" is shared by all.
    const QStringList users =
        QDir(driveC() + QStringLiteral("/users")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &user : users) {
        if (user != QLatin1String("Public"))
            return driveC() + QStringLiteral("/users/") + user + QStringLiteral("/AppData/Local");
    }
    return {};
}

// Expects an absolute path: "/tmp/a.exe" becomes "Z:\tmp\a.exe", since Wine maps Z: to the root
// folder.
QString WinePrefix::windowsPath(const QString &linuxPath)
{
    return QStringLiteral("Z:") + QString(linuxPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

bool WinePrefix::linkComPort(int comPort, const QString &target)
{
    const QString link = m_dir.filePath(QStringLiteral("prefix/dosdevices/com%1").arg(comPort));
    // QFile::link() does not replace an existing file, so the old link has to go first. With an
    // empty target this removal is the whole job.
    QFile::remove(link);
    return target.isEmpty() || QFile::link(target, link);
}

bool WinePrefix::addComPort(int comPort, const QString &target)
{
    // "/f" overwrites an existing value without asking, so a port can be given a new target. The
    // link is made only after the registry accepted the value.
    const WineRun configured = run(
        QStringLiteral("reg"),
        {QStringLiteral("add"), QStringLiteral("HKLM\\Software\\Wine\\Ports"), QStringLiteral("/v"),
         QStringLiteral("COM%1").arg(comPort), QStringLiteral("/d"), target, QStringLiteral("/f")});
    if (configured.code != 0) {
        m_error = QStringLiteral("reg add failed: ") + configured.describe();
        return false;
    }
    return linkComPort(comPort, target);
}

// The wait matters: a program started while the old server still runs would join it instead of
// starting a new one that reads the configuration again.
bool WinePrefix::restart()
{
    killAll();
    return waitIdle();
}

void WinePrefix::start(QProcess &process, const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &extra) const
{
    QProcessEnvironment env = m_env;
    // Inserted last, so a variable in extra replaces the prefix's own of the same name.
    env.insert(extra);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_dir.path());
    process.start(m_wine, QStringList{program} + arguments);
}

WineRun WinePrefix::run(const QString &program, const QStringList &arguments,
                        const QByteArray &input, int timeoutMs,
                        const QProcessEnvironment &extra) const
{
    QProcess process;
    start(process, program, arguments, extra);
    WineRun result;
    // The result still has code -1 and empty outputs here.
    if (!process.waitForStarted(30000))
        return result;
    process.write(input);
    // The program sees the end of its input; one that reads until then would otherwise hang until
    // the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.code = process.exitCode();
    }
    // Read after a timeout or crash as well, so that describe() can show what the program printed
    // until then.
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool WinePrefix::useDesktop(const QString &display, int width, int height)
{
    // Changes the shared environment, so every later program uses this display too.
    m_env.insert(QStringLiteral("DISPLAY"), display);
    const QString explorer = QStringLiteral("HKCU\\Software\\Wine\\Explorer");
    const WineRun desktop =
        run(QStringLiteral("reg"),
            {QStringLiteral("add"), explorer, QStringLiteral("/v"), QStringLiteral("Desktop"),
             QStringLiteral("/d"), QStringLiteral("Default"), QStringLiteral("/f")});
    // The first value selects a desktop by name, this one gives that name its size, for example
    // "1024x768"; both must use the same name.
    const WineRun size =
        run(QStringLiteral("reg"),
            {QStringLiteral("add"), explorer + QStringLiteral("\\Desktops"), QStringLiteral("/v"),
             QStringLiteral("Default"), QStringLiteral("/d"),
             QStringLiteral("%1x%2").arg(width).arg(height), QStringLiteral("/f")});
    if (desktop.code != 0 || size.code != 0) {
        m_error = QStringLiteral("reg add failed: ") + desktop.describe() + size.describe();
        return false;
    }
    // Once Wine has ended, the next program starts it afresh with the new display and desktop.
    return waitIdle();
}

void WinePrefix::killAll() const
{
    QProcess server;
    server.setProcessEnvironment(m_env);
    server.start(m_wineserver, {QStringLiteral("-k")});
    server.waitForFinished(30000);
}

// "wineserver -w" returns when the prefix's server has ended. On a timeout only this waiting
// helper is killed; the programs of the prefix go on running.
bool WinePrefix::waitIdle(int timeoutMs) const
{
    QProcess server;
    server.setProcessEnvironment(m_env);
    server.start(m_wineserver, {QStringLiteral("-w")});
    if (server.waitForFinished(timeoutMs))
        return true;
    server.kill();
    server.waitForFinished();
    return false;
}
