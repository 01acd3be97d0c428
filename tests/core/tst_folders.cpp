// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;

namespace {

// Checks where settings, ports and backups are kept: beside the program or in the user's data
// folder. chooseFolders() is tested on facts written by hand, so the paths in those rows, this one
// included, need not exist. belongsToSystem() gets its list of system folders from the machine,
// from a fixed Windows list or from changed environment variables. The later tests gather facts
// from real temporary folders and from /usr/bin, and follow them to the folders in use. Where a
// test changes the environment or the application name, it restores the old state before its
// checks.
const QString User = QStringLiteral("/home/op/.local/share/vesk");

// Where a file goes: beside the program or in the user's data folder.
enum Place { Beside, InUserData };

// The Windows folders as the environment names them, with backslashes and their own case.
const QStringList WindowsSystem = {QStringLiteral("C:\\Program Files"),
                                   QStringLiteral("C:\\Program Files (x86)"),
                                   QStringLiteral("C:\\WINDOWS")};

// Hidden entries are listed too, so that a probe file with a leading dot would be noticed.
QStringList visibleAndHidden(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestFolders : public QObject {
    Q_OBJECT

private slots:
    // In test mode QStandardPaths answers with separate locations, which keeps the tests away from
    // the data folder of whoever runs them.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void choice_data();
    void choice();
    void withoutUserDataFolderAllStaysBeside();
    void systemFolders_data();
    void systemFolders();
    void programFilesFromTheEnvironment();
    void perUserInstallFromTheEnvironment();
    void probeForNewFiles_data();
    void probeForNewFiles();
    void factsOfARealFolder();
    void installedProgramIsNeverWrittenBeside();
    void userDataFolderIsSharedByEveryProgram();
    void linesNameEachFile();
};

void TestFolders::choice_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("system");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("holdsSettings");
    QTest::addColumn<bool>("holdsPorts");
    QTest::addColumn<int>("settings");
    QTest::addColumn<int>("ports");
    QTest::addColumn<int>("backups");

    const QString build = QStringLiteral("/home/op/vesk/build/console");
    const QString stick = QStringLiteral("/media/op/stick/vesk");
    const QString usrBin = QStringLiteral("/usr/bin");
    // The plus sign turns the enum value into an int, the type the last three columns were
    // declared with; a bare enum value would not match them.
    QTest::newRow("build tree: all beside")
        << build << false << true << false << false << +Beside << +Beside << +Beside;
    QTest::newRow("portable folder with both: all beside")
        << stick << false << true << true << true << +Beside << +Beside << +Beside;
    QTest::newRow("read-only portable folder: all in user data")
        << stick << false << false << false << false << +InUserData << +InUserData << +InUserData;
    // A settings file that is already there is used even where nothing can be written. Each kind
    // of file is decided on its own, so the missing ports folder still sends ports to the user
    // data.
    QTest::newRow("read-only portable folder with VESK.INI: read there, backups in user data")
        << stick << false << false << true << false << +Beside << +InUserData << +InUserData;
    QTest::newRow("installed, nothing beside: all in user data")
        << usrBin << true << false << false << false << +InUserData << +InUserData << +InUserData;
    // Ports found beside an installed program stay in use, while settings and backups go to the
    // user's folder.
    QTest::newRow("installed with ports beside: ports there, rest in user data")
        << usrBin << true << false << false << true << +InUserData << +Beside << +InUserData;
    QTest::newRow("installed with both beside: only backups move")
        << usrBin << true << false << true << true << +Beside << +Beside << +InUserData;
    // Being a system folder outweighs being writable. With the same facts but no system folder, as
    // in the build tree row, all three would stay beside the program.
    QTest::newRow("/usr/bin as root: writable, yet nothing is written there")
        << usrBin << true << true << false << false << +InUserData << +InUserData << +InUserData;
    QTest::newRow("/usr/bin as root with VESK.INI: read there, backups in user data")
        << usrBin << true << true << true << false << +Beside << +InUserData << +InUserData;
    // Even with every fact true, backups leave the program's folder, because they are newly
    // written and a system folder takes no new files.
    QTest::newRow("Program Files as administrator: backups in user data")
        << QStringLiteral("C:/Program Files/VESK") << true << true << true << true << +Beside
        << +Beside << +InUserData;
}

void TestFolders::choice()
{
    QFETCH(QString, program);
    QFETCH(bool, system);
    QFETCH(bool, writable);
    QFETCH(bool, holdsSettings);
    QFETCH(bool, holdsPorts);
    QFETCH(int, settings);
    QFETCH(int, ports);
    QFETCH(int, backups);

    // Turns the row's place into a path, so the rows need not repeat the program folder.
    const auto folder = [&](int place) { return place == Beside ? program : User; };
    // Four bools stand side by side here and the compiler would accept them in any order. They
    // must follow the fields: system folder, writable, holds settings, holds ports.
    const Folders chosen =
        chooseFolders(FolderFacts{program, system, writable, holdsSettings, holdsPorts, User});
    QCOMPARE(chosen.settings, folder(settings));
    QCOMPARE(chosen.ports, folder(ports));
    QCOMPARE(chosen.backups, folder(backups));
}

void TestFolders::withoutUserDataFolderAllStaysBeside()
{
    // The folder is not writable, but the empty user path leaves no other place to go, so the
    // choice falls back to the program's folder.
    const QString program = QStringLiteral("/media/op/stick/vesk");
    QCOMPARE(chooseFolders(FolderFacts{program, false, false, false, false, QString()}),
             foldersBesideProgram(program));
}

void TestFolders::systemFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<bool>("belongs");

    // The list this machine really reports; vesk:: is needed because the test method has the same
    // name.
    const QStringList here = vesk::systemFolders();
    QTest::newRow("/usr/bin") << QStringLiteral("/usr/bin") << here << true;
    QTest::newRow("/usr itself") << QStringLiteral("/usr") << here << true;
    QTest::newRow("/usr/local/bin") << QStringLiteral("/usr/local/bin") << here << true;
    QTest::newRow("/opt package") << QStringLiteral("/opt/vesk/bin") << here << true;
    QTest::newRow("/bin") << QStringLiteral("/bin") << here << true;
    QTest::newRow("trailing slash") << QStringLiteral("/usr/games/") << here << true;
    QTest::newRow("build tree") << QStringLiteral("/home/op/vesk/build/console") << here << false;
    // A folder matches only as a whole path component: /usr followed by 2 is a different folder,
    // not one below /usr.
    QTest::newRow("a name that only starts like /usr")
        << QStringLiteral("/usr2/vesk") << here << false;
    // The path is to be resolved before it is compared. It begins with /usr but leads to
    // /home/op/vesk.
    QTest::newRow("leaving /usr by ..") << QStringLiteral("/usr/../home/op/vesk") << here << false;
    // The fixed list stands in for the machine's own, so the Windows rows do not depend on what
    // the environment holds.
    QTest::newRow("Program Files, as Qt names it")
        << QStringLiteral("C:/Program Files/VESK") << WindowsSystem << true;
    // Drive letter, case and separators all differ from the list entry, and the folder must still
    // be recognised.
    QTest::newRow("Program Files (x86), other case and separators")
        << QStringLiteral("c:\\program files (x86)\\VESK") << WindowsSystem << true;
    QTest::newRow("the Windows folder")
        << QStringLiteral("C:/Windows/System32") << WindowsSystem << true;
    QTest::newRow("a folder only named like Program Files")
        << QStringLiteral("C:/Program Files Portable/VESK") << WindowsSystem << false;
    QTest::newRow("the user's own folder")
        << QStringLiteral("C:/Users/op/vesk") << WindowsSystem << false;
}

void TestFolders::systemFolders()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, system);
    QFETCH(bool, belongs);
    QCOMPARE(belongsToSystem(folder, system), belongs);
}

void TestFolders::programFilesFromTheEnvironment()
{
    // Windows names its program folders only in the environment; their names are checked here.
    const QByteArray names[] = {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "SystemRoot"};
    for (const QByteArray &name : names) {
        // A null array means the variable was not set, as distinct from set but empty. The restore
        // below relies on that difference.
        const QByteArray before = qgetenv(name.constData());
        // Each variable gets a folder of its own, for example D:\Apps\SystemRoot, so a match can
        // only come through the variable being tested and not through another of the four.
        qputenv(name.constData(), "D:\\Apps\\" + name);
        const bool belongs =
            belongsToSystem(QStringLiteral("D:/Apps/") + name + "/VESK", vesk::systemFolders());
        // Restored before the check, since a failing QVERIFY2 returns at once and would leave the
        // changed value to later tests.
        before.isNull() ? qunsetenv(name.constData()) : qputenv(name.constData(), before);
        QVERIFY2(belongs, name.constData());
    }
}

void TestFolders::perUserInstallFromTheEnvironment()
{
    // The installer's per-user mode puts the programs into %LOCALAPPDATA%\Programs\VESK: an
    // installed program, whose files go to %LOCALAPPDATA%\vesk, not beside it.
    const QByteArray before = qgetenv("LOCALAPPDATA");
    qputenv("LOCALAPPDATA", "C:\\Users\\op\\AppData\\Local");
    // The list is taken while the changed value is in force; the checks below work on this copy
    // after the variable has been put back.
    const QStringList system = vesk::systemFolders();
    before.isNull() ? qunsetenv("LOCALAPPDATA") : qputenv("LOCALAPPDATA", before);
    QVERIFY(belongsToSystem(QStringLiteral("C:/Users/op/AppData/Local/Programs/VESK"), system));
    // Only the Programs folder below the local data counts as a system folder. Were all of Local
    // to count, the user's own data folder would be one too.
    QVERIFY(!belongsToSystem(QStringLiteral("C:/Users/op/AppData/Local/vesk"), system));
    QVERIFY(!belongsToSystem(QStringLiteral("C:/Users/op/Desktop/vesk"), system));
}

void TestFolders::probeForNewFiles_data()
{
    QTest::addColumn<QString>("entry"); // what lies at the folder's place; empty: a folder
    QTest::addColumn<bool>("takes");

    QTest::newRow("a folder") << QString() << true;
    // Permission bits say writable, yet nothing can be created inside a file.
    QTest::newRow("a file where the folder should be") << QStringLiteral("file") << false;
    QTest::newRow("no folder at all") << QStringLiteral("missing") << false;
}

void TestFolders::probeForNewFiles()
{
    QFETCH(QString, entry);
    QFETCH(bool, takes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Created for every row, not only the one that names it, so the listing taken next has the
    // same single entry each time. It is closed first, so the probe meets a finished file.
    QFile file(dir.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QStringList before = visibleAndHidden(dir.path());

    // An empty entry probes the temporary folder itself, "file" a path that is no folder, and
    // "missing" a path that does not exist.
    const QString folder = entry.isEmpty() ? dir.path() : dir.filePath(entry);
    QCOMPARE(takesNewFiles(folder), takes);
    QCOMPARE(visibleAndHidden(dir.path()), before); // the probe leaves nothing behind
}

void TestFolders::factsOfARealFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An empty temporary folder is the portable case: writable, outside the system folders and
    // holding neither file, so all three kinds stay beside.
    FolderFacts facts = folderFacts(dir.path());
    QVERIFY(!facts.systemFolder);
    QVERIFY(facts.writable);
    QVERIFY(!facts.holdsSettings);
    QVERIFY(!facts.holdsPorts);
    QCOMPARE(foldersInUse(dir.path()), foldersBesideProgram(dir.path()));

    // A folder named like the settings file is not a settings file, a file named "ports" is no
    // ports folder.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("VESK.INI")));
    QFile portsFile(dir.filePath(QStringLiteral("ports")));
    QVERIFY(portsFile.open(QIODevice::WriteOnly));
    portsFile.close();
    facts = folderFacts(dir.path());
    QVERIFY(!facts.holdsSettings);
    QVERIFY(!facts.holdsPorts);

    // The folder and the file have to go first, because the same names are now needed for the
    // opposite kinds.
    QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("VESK.INI")));
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("ports"))));
    QFile ini(dir.filePath(QStringLiteral("VESK.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.close();
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ports")));
    // The facts are gathered once per call and do not follow the disk, so each change needs a
    // fresh call.
    facts = folderFacts(dir.path());
    QVERIFY(facts.holdsSettings);
    QVERIFY(facts.holdsPorts);
}

void TestFolders::installedProgramIsNeverWrittenBeside()
{
    // Whoever runs it (the tests may run as root, for whom /usr/bin is writable), and also
    // through a link to its folder: no backup in the system's program folder.
    const QString system = QStringLiteral("/usr/bin");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("bin"));
    // The link's own path lies in the temporary folder; only by resolving it can the program be
    // found to sit in /usr/bin.
    QVERIFY(QFile::link(system, link));
    for (const QString &program : {system, link}) {
        const FolderFacts facts = folderFacts(program);
        QVERIFY2(facts.systemFolder, qPrintable(program));
        // The gathered fact is already false for a system folder, whatever the permissions say.
        // chooseFolders() holds the same rule again for facts that claim otherwise, as the rows
        // for root show.
        QVERIFY(!facts.writable);
        QCOMPARE(foldersInUse(program).backups, userDataFolder());
    }
}

void TestFolders::userDataFolderIsSharedByEveryProgram()
{
    // The console and vesk-cli must find the same settings, ports and backups.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("vesk"));
    const QString console = userDataFolder();
    QCoreApplication::setApplicationName(QStringLiteral("vesk-cli"));
    const QString cli = userDataFolder();
    // The name is shared by the whole process, so it is put back before a failing check can leave
    // the test early.
    QCoreApplication::setApplicationName(name);

    QVERIFY(!console.isEmpty());
    QCOMPARE(cli, console);
    // The last folder is vesk under both names, so it cannot be taken from the application name.
    QCOMPARE(QDir(console).dirName(), QStringLiteral("vesk"));
    QVERIFY(console != QCoreApplication::applicationDirPath());
}

void TestFolders::linesNameEachFile()
{
    // Settings and ports name what lies inside their folder, VESK.INI and ports, whereas backups
    // name the folder itself.
    const QStringList lines = folderLines(Folders{QStringLiteral("/usr/bin"), User, User});
    QCOMPARE(lines,
             QStringList({QDir::toNativeSeparators(QStringLiteral("settings: /usr/bin/VESK.INI")),
                          QDir::toNativeSeparators(QStringLiteral("ports: ") + User + "/ports"),
                          QDir::toNativeSeparators(QStringLiteral("backups: ") + User)}));
}

// This main creates a QCoreApplication, which applicationDirPath() needs, and no windows.
QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
