// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-<version>-setup.exe under Wine: a silent install for all users or for the current user
// puts the portable folder's files, the Start-menu entry and the uninstaller in place; the
// installed vesk-cli.exe runs and keeps its files in the user's data folder; an install or
// uninstall while it runs is refused before anything changes; installing again over it keeps
// what the user made; the silent uninstall removes exactly what was installed and leaves the
// user's data folder and what the console wrote beside itself.
#include "qzsimprocess.h"
#include "treefiles.h"
#include "wineprefix.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace vesk::test;

class TestWineInstaller : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installRunsAndUninstallRemovesOnlyItsOwn_data();
    void installRunsAndUninstallRemovesOnlyItsOwn();

private:
    // One prefix for all cases: each uninstall leaves it as it found it, but for the data.
    WinePrefix m_wine;
};

void TestWineInstaller::initTestCase()
{
    QVERIFY2(m_wine.create(), qPrintable(m_wine.error()));
    QVERIFY(QFile::exists(VESK_WINDOWS_SETUP));
}

void TestWineInstaller::installRunsAndUninstallRemovesOnlyItsOwn_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("folder");    // below drive C:, where the programs go
    QTest::addColumn<QString>("startMenu"); // below drive C:, the entry's folder
    QTest::newRow("all users") << "/AllUsers"
                               << "Program Files/VESK"
                               << "ProgramData/Microsoft/Windows/Start Menu/Programs";
    QTest::newRow("current user") << "/CurrentUser"
                                  << "users/%USER%/AppData/Local/Programs/VESK"
                                  << "users/%USER%/AppData/Roaming/Microsoft/Windows/Start "
                                     "Menu/Programs";
}

void TestWineInstaller::installRunsAndUninstallRemovesOnlyItsOwn()
{
    QFETCH(QString, mode);
    QFETCH(QString, folder);
    QFETCH(QString, startMenu);
    WinePrefix &wine = m_wine;
    const QString user = QFileInfo(wine.localAppData() + "/../..").canonicalFilePath();
    const auto onDriveC = [&](QString relative) {
        return wine.driveC() + '/' + relative.replace("%USER%", QFileInfo(user).fileName());
    };
    const QString installed = onDriveC(folder);
    const QString entry = onDriveC(startMenu) + "/VESK.lnk";
    // The console's data folder, with what it keeps there.
    const QString data = wine.localAppData() + "/vesk/VESK.INI";
    QVERIFY(writeTreeFile(data, "[Port]\nComPort=3\n"));

    const WineRun install = wine.run(VESK_WINDOWS_SETUP, {"/S", mode});
    QVERIFY2(install.code == 0 && wine.waitIdle(), qPrintable(install.describe()));
    QStringList delivered = filesBelow(VESK_WINDOWS_STAGE) << "uninstall.exe";
    delivered.sort();
    QCOMPARE(filesBelow(installed), delivered);
    QCOMPARE(contents(installed + "/vesk.exe"), contents(VESK_WINDOWS_STAGE "/vesk.exe"));
    QVERIFY(QFile::exists(entry));

    const WineRun version = wine.run(installed + "/vesk-cli.exe", {"--version"});
    QVERIFY2(version.code == 0 && version.out.contains(VESK_VERSION_TEXT),
             qPrintable(version.describe()));

    // The installed program, for one user or for all, keeps its files in the user's data
    // folder, not beside itself.
    QzSim sim;
    QVERIFY2(sim.start({"--boot-ms", "100"}), qPrintable(sim.error()));
    QVERIFY(wine.linkComPort(2, sim.slavePath()));
    const WineRun info = wine.run(installed + "/vesk-cli.exe", {"--port", "2", "--json", "info"});
    QVERIFY2(info.code == 0, qPrintable(info.describe()));
    const QJsonObject folders = QJsonDocument::fromJson(info.out).object()["folders"].toObject();
    for (const char *kind : {"settings", "backups"})
        QVERIFY2(folders[kind].toString().endsWith("\\AppData\\Local\\vesk", Qt::CaseInsensitive),
                 qPrintable(info.out));

    // While vesk-cli.exe runs, install and uninstall refuse before they change anything. The
    // uninstaller runs as a copy of itself that the program started does not wait for: the
    // prefix is idle once that copy and vesk-cli.exe (after its seconds) have ended.
    QProcess running;
    wine.start(running, installed + "/vesk-cli.exe", {"--port", "2", "monitor", "--seconds", "30"});
    QVERIFY(sim.waitFor([](const QzSim &s) { return s.opens() == 2; }, 60000)); // info, monitor
    const WineRun kept = wine.run(installed + "/uninstall.exe", {"/S", mode});
    QVERIFY2(kept.code == 0, qPrintable(kept.describe()));
    const WineRun refused = wine.run(VESK_WINDOWS_SETUP, {"/S", mode});
    QVERIFY2(refused.code == 2, qPrintable(refused.describe()));
    QVERIFY(running.waitForFinished(120000) && wine.waitIdle());
    QCOMPARE(filesBelow(installed), delivered);
    QVERIFY(QFile::exists(entry));

    // A file the console wrote beside itself is the user's: it stays through an upgrade and
    // the uninstall, and so does its folder.
    QVERIFY(writeTreeFile(installed + "/oldback.bkp", "backup"));
    const WineRun again = wine.run(VESK_WINDOWS_SETUP, {"/S", mode});
    QVERIFY2(again.code == 0 && wine.waitIdle(), qPrintable(again.describe()));
    QStringList withBackup = delivered;
    withBackup << "oldback.bkp";
    withBackup.sort();
    QCOMPARE(filesBelow(installed), withBackup);
    QVERIFY(QFile::exists(entry));
    const WineRun uninstall = wine.run(installed + "/uninstall.exe", {"/S", mode});
    QVERIFY2(uninstall.code == 0 && wine.waitIdle(), qPrintable(uninstall.describe()));
    QCOMPARE(filesBelow(installed), QStringList{"oldback.bkp"});
    QVERIFY(!QFile::exists(entry));
    QCOMPARE(contents(data), QByteArray("[Port]\nComPort=3\n"));
}

QTEST_GUILESS_MAIN(TestWineInstaller)
#include "tst_wine_installer.moc"
