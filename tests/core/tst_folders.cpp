#include "state/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;

namespace {

const QString Program = QStringLiteral("/usr/bin");
const QString User = QStringLiteral("/home/op/.local/share/vesk");

} // namespace

class TestFolders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void choice_data();
    void choice();
    void factsOfARealFolder();
    void userDataFolderIsSharedByEveryProgram();
    void linesNameEachFile();
};

void TestFolders::choice_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("holdsSettings");
    QTest::addColumn<bool>("holdsPorts");
    QTest::addColumn<QString>("userData");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("ports");
    QTest::addColumn<QString>("backups");

    QTest::newRow("build tree or portable folder: all beside")
        << true << false << false << User << Program << Program << Program;
    QTest::newRow("writable with both: all beside")
        << true << true << true << User << Program << Program << Program;
    QTest::newRow("installed, nothing beside: all in user data")
        << false << false << false << User << User << User << User;
    QTest::newRow("installed with VESK.INI beside: read there, backups in user data")
        << false << true << false << User << Program << User << User;
    QTest::newRow("installed with ports beside: ports there, rest in user data")
        << false << false << true << User << User << Program << User;
    QTest::newRow("installed with both beside: only backups move")
        << false << true << true << User << Program << Program << User;
    QTest::newRow("no user data folder: all beside as before")
        << false << false << false << QString() << Program << Program << Program;
}

void TestFolders::choice()
{
    QFETCH(bool, writable);
    QFETCH(bool, holdsSettings);
    QFETCH(bool, holdsPorts);
    QFETCH(QString, userData);
    QFETCH(QString, settings);
    QFETCH(QString, ports);
    QFETCH(QString, backups);

    const Folders chosen =
        chooseFolders(FolderFacts{Program, writable, holdsSettings, holdsPorts, userData});
    QCOMPARE(chosen.settings, settings);
    QCOMPARE(chosen.ports, ports);
    QCOMPARE(chosen.backups, backups);
}

void TestFolders::factsOfARealFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FolderFacts facts = folderFacts(dir.path());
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

    QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("VESK.INI")));
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("ports"))));
    QFile ini(dir.filePath(QStringLiteral("VESK.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.close();
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ports")));
    facts = folderFacts(dir.path());
    QVERIFY(facts.holdsSettings);
    QVERIFY(facts.holdsPorts);
}

void TestFolders::userDataFolderIsSharedByEveryProgram()
{
    // The console and vesk-cli must find the same settings, ports and backups.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("vesk"));
    const QString console = userDataFolder();
    QCoreApplication::setApplicationName(QStringLiteral("vesk-cli"));
    const QString cli = userDataFolder();
    QCoreApplication::setApplicationName(name);

    QVERIFY(!console.isEmpty());
    QCOMPARE(cli, console);
    QCOMPARE(QDir(console).dirName(), QStringLiteral("vesk"));
    QVERIFY(console != QCoreApplication::applicationDirPath());
}

void TestFolders::linesNameEachFile()
{
    const QStringList lines = folderLines(Folders{Program, User, User});
    QCOMPARE(lines,
             QStringList({QDir::toNativeSeparators(QStringLiteral("settings: /usr/bin/VESK.INI")),
                          QDir::toNativeSeparators(QStringLiteral("ports: ") + User + "/ports"),
                          QDir::toNativeSeparators(QStringLiteral("backups: ") + User)}));
}

QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
