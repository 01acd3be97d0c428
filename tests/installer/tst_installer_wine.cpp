// SPDX-License-Identifier: GPL-3.0-or-later
// install.exe end to end under Wine, in a fresh prefix of its own, with a stand-in control whose
// registration leaves a mark naming the file that was registered. Wine runs without a display,
// so the registration tool reports on its console and ends instead of waiting on a message box.
#include "treefiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using vesk::test::contents;

namespace {

constexpr int PrefixTimeoutMs = 240'000;
constexpr int RunTimeoutMs = 120'000;

// Every file below a folder, with its size and modification time.
QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files.insert(QDir(root).relativeFilePath(info.filePath()),
                     QString::number(info.size()) + " " +
                         QString::number(info.lastModified().toMSecsSinceEpoch()));
    }
    return files;
}

} // namespace

class TestInstallerWine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void registersTheCopyOn32BitWindows();
    void startedWithoutControlStillRegisters();
    void copiesIntoSyswow64On64BitWindows();
    void toolThatCannotStartIsAFailure();

private:
    QString driveC() const { return m_dir.filePath("prefix/drive_c"); }
    QString windowsPath(const QString &relative) const { return driveC() + "/windows/" + relative; }
    QString mark() const { return driveC() + "/vesk-standin.mark"; }
    bool wine(const QStringList &arguments, const QString &workDir, int *exitCode = nullptr);
    bool waitForPrefixIdle();
    void moveAway(const QString &relative);
    bool runInstaller(const QString &workDir, int *exitCode);

    QTemporaryDir m_dir;
    QString m_wine;
    QString m_wineserver;
    QProcessEnvironment m_env;
    QStringList m_movedAway;
    QString m_work;
    QString m_emptyWork;
};

bool TestInstallerWine::wine(const QStringList &arguments, const QString &workDir, int *exitCode)
{
    QProcess process;
    process.setProcessEnvironment(m_env);
    process.setWorkingDirectory(workDir);
    // A file, not a pipe: the registration tool outlives the installer and still writes.
    process.setStandardOutputFile(m_dir.filePath("wine.log"), QIODevice::Append);
    process.setStandardErrorFile(m_dir.filePath("wine.log"), QIODevice::Append);
    process.start(m_wine, arguments);
    if (!process.waitForFinished(RunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return process.exitStatus() == QProcess::NormalExit;
}

// Waits until every process of the prefix, the registration tool included, has ended.
bool TestInstallerWine::waitForPrefixIdle()
{
    QProcess server;
    server.setProcessEnvironment(m_env);
    server.start(m_wineserver, {"-w"});
    if (server.waitForFinished(RunTimeoutMs))
        return true;
    server.kill();
    server.waitForFinished();
    return false;
}

void TestInstallerWine::initTestCase()
{
    m_wine = QStandardPaths::findExecutable("wine");
    m_wineserver = QStandardPaths::findExecutable("wineserver");
    if (m_wine.isEmpty() || m_wineserver.isEmpty())
        QSKIP("Wine is not installed");
    QVERIFY(QFileInfo::exists(VESK_INSTALL_EXE));
    QVERIFY(QFileInfo::exists(VESK_STANDIN_DLL));
    QVERIFY(m_dir.isValid());

    // Wine's own files, menus and caches stay in the temporary folder; no display, no Mono,
    // no Gecko, no menu entries.
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.remove("DISPLAY");
    m_env.remove("WAYLAND_DISPLAY");
    m_env.insert("HOME", m_dir.path());
    m_env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
    m_env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    m_env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    m_env.insert("WINEPREFIX", m_dir.filePath("prefix"));
    m_env.insert("WINEARCH", "win64");
    m_env.insert("WINEDEBUG", "-all");
    m_env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d");

    QVERIFY(QDir().mkpath(m_dir.filePath("work")));
    QVERIFY(QDir().mkpath(m_dir.filePath("empty")));
    m_work = m_dir.filePath("work");
    m_emptyWork = m_dir.filePath("empty");
    QVERIFY(QFile::copy(VESK_STANDIN_DLL, m_work + "/mscomm32.ocx"));

    int exitCode = -1;
    QVERIFY(wine({"wineboot", "--init"}, m_dir.path(), &exitCode));
    QCOMPARE(exitCode, 0);
    QVERIFY(waitForPrefixIdle());
    QVERIFY2(QFileInfo::exists(windowsPath("system32/regsvr32.exe")), "prefix not created");
    QVERIFY2(QFileInfo(windowsPath("syswow64")).isDir(), "prefix has no syswow64 folder");
}

// A folder or file of the prefix, set aside for one test and put back after it.
void TestInstallerWine::moveAway(const QString &relative)
{
    const QString away = m_dir.filePath("away/" + relative);
    QVERIFY(QDir().mkpath(QFileInfo(away).path()));
    QVERIFY(QDir().rename(windowsPath(relative), away));
    m_movedAway << relative;
}

bool TestInstallerWine::runInstaller(const QString &workDir, int *exitCode)
{
    return wine({VESK_INSTALL_EXE}, workDir, exitCode) && waitForPrefixIdle();
}

void TestInstallerWine::init()
{
    QFile::remove(mark());
    QFile::remove(windowsPath("system32/mscomm32.ocx"));
    QFile::remove(windowsPath("syswow64/mscomm32.ocx"));
}

void TestInstallerWine::cleanup()
{
    for (const QString &relative : std::as_const(m_movedAway))
        QDir().rename(m_dir.filePath("away/" + relative), windowsPath(relative));
    m_movedAway.clear();
    if (QTest::currentTestFailed())
        qWarning().noquote() << "Wine's output:\n" << contents(m_dir.filePath("wine.log"));
    QFile::remove(m_dir.filePath("wine.log"));
}

void TestInstallerWine::cleanupTestCase()
{
    if (m_wineserver.isEmpty() || m_env.isEmpty())
        return;
    QProcess server;
    server.setProcessEnvironment(m_env);
    server.start(m_wineserver, {"-k"});
    server.waitForFinished(RunTimeoutMs);
}

// Without a syswow64 folder the control goes into system32 and the registration tool there
// registers that copy; nothing else in the Windows drive or the current folder changes.
void TestInstallerWine::registersTheCopyOn32BitWindows()
{
    moveAway("syswow64");
    const auto driveBefore = snapshot(driveC());
    const auto workBefore = snapshot(m_work);

    int exitCode = -1;
    QVERIFY(runInstaller(m_work, &exitCode));
    QCOMPARE(exitCode, 0);

    QCOMPARE(contents(windowsPath("system32/mscomm32.ocx")), contents(VESK_STANDIN_DLL));
    QCOMPARE(QString::fromUtf8(contents(mark())).toLower(),
             QStringLiteral(R"(c:\windows\system32\mscomm32.ocx)"));

    auto driveAfter = snapshot(driveC());
    QVERIFY(driveAfter.remove("windows/system32/mscomm32.ocx") == 1);
    QVERIFY(driveAfter.remove("vesk-standin.mark") == 1);
    QCOMPARE(driveAfter, driveBefore);
    QCOMPARE(snapshot(m_work), workBefore);
    QVERIFY(!QFileInfo::exists(windowsPath("syswow64")));
}

// No control in the current folder: nothing is copied, and the registration tool still runs on
// the copy already installed.
void TestInstallerWine::startedWithoutControlStillRegisters()
{
    moveAway("syswow64");
    QVERIFY(QFile::copy(VESK_STANDIN_DLL, windowsPath("system32/mscomm32.ocx")));
    const auto driveBefore = snapshot(driveC());

    int exitCode = -1;
    QVERIFY(runInstaller(m_emptyWork, &exitCode));
    QCOMPARE(exitCode, 0);

    QCOMPARE(QString::fromUtf8(contents(mark())).toLower(),
             QStringLiteral(R"(c:\windows\system32\mscomm32.ocx)"));
    auto driveAfter = snapshot(driveC());
    QVERIFY(driveAfter.remove("vesk-standin.mark") == 1);
    QCOMPARE(driveAfter, driveBefore);
    QVERIFY(QDir(m_emptyWork).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// With syswow64 present the control goes there, and system32 is left alone. A Wine without its
// 32-bit half has no regsvr32.exe in syswow64: that look-up answers "file not found", which keeps
// syswow64 too. Whether the 32-bit tool can run depends on that half, so its outcome is not
// asserted.
void TestInstallerWine::copiesIntoSyswow64On64BitWindows()
{
    int exitCode = -1;
    QVERIFY(runInstaller(m_work, &exitCode));

    QCOMPARE(contents(windowsPath("syswow64/mscomm32.ocx")), contents(VESK_STANDIN_DLL));
    QVERIFY(!QFileInfo::exists(windowsPath("system32/mscomm32.ocx")));
}

// Windows not where the installer expects its registration tool: the copy is made, the tool
// cannot start, and the installer ends with a failure instead of reporting success.
void TestInstallerWine::toolThatCannotStartIsAFailure()
{
    moveAway("syswow64");
    moveAway("system32/regsvr32.exe");

    int exitCode = -1;
    QVERIFY(runInstaller(m_work, &exitCode));
    QCOMPARE(exitCode, 1);

    QCOMPARE(contents(windowsPath("system32/mscomm32.ocx")), contents(VESK_STANDIN_DLL));
    QVERIFY(!QFileInfo::exists(mark()));
}

QTEST_GUILESS_MAIN(TestInstallerWine)
#include "tst_installer_wine.moc"
