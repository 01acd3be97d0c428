// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows setup program's script under Wine, built with makensis from stand-in program
// folders (the real programs need Qt for Windows; the script does not care what it installs):
// installing over an earlier version removes the files that version shipped and this one does
// not, and keeps what the user made; while a VESK program runs, setup and uninstall refuse and
// change nothing.
#include "treefiles.h"
#include "wineprefix.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace vesk::test;

namespace {

constexpr int RunTimeoutMs = 120'000;

} // namespace

class TestSetupScript : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void upgradeRemovesWhatIsNoLongerShipped();
    void runningProgramIsNotOverwritten();

private:
    // A setup program of version that installs files (names, each holding its own name), as
    // scripts/build-windows.sh makes the real one.
    QString makeSetup(const QString &version, const QStringList &files);
    QString installed() const { return m_wine.localAppData() + QStringLiteral("/Programs/VESK"); }

    WinePrefix m_wine;
    QString m_makensis;
};

void TestSetupScript::initTestCase()
{
    m_makensis = QStandardPaths::findExecutable(QStringLiteral("makensis"));
    if (m_makensis.isEmpty())
        QSKIP("NSIS is not installed");
    QVERIFY(QFileInfo::exists(VESK_HOLDER_EXE));
    QVERIFY2(m_wine.create(), qPrintable(m_wine.error()));
}

QString TestSetupScript::makeSetup(const QString &version, const QStringList &files)
{
    const QString folder = m_wine.filePath(QStringLiteral("setup-") + version);
    QByteArray install = "SetOutPath \"$INSTDIR\"\n";
    QByteArray uninstall;
    for (const QString &name : files) {
        if (!writeTreeFile(folder + QStringLiteral("/stage/") + name, name.toUtf8()))
            return {};
        install += "File \"" + (folder + QStringLiteral("/stage/") + name).toUtf8() + "\"\n";
        uninstall += "Delete \"$INSTDIR\\" + name.toUtf8() + "\"\n";
    }
    const QString icon =
        QStringLiteral("/usr/share/nsis/Contrib/Graphics/Icons/modern-install.ico");
    const QString setup = folder + QStringLiteral("/vesk-setup.exe");
    if (!writeTreeFile(folder + QStringLiteral("/install-files.nsh"), install) ||
        !writeTreeFile(folder + QStringLiteral("/uninstall-files.nsh"), uninstall))
        return {};
    QProcess make;
    make.start(m_makensis,
               {QStringLiteral("-V1"), QStringLiteral("-DVERSION=") + version,
                QStringLiteral("-DFILES=") + folder, QStringLiteral("-DICON=") + icon,
                QStringLiteral("-DOUTFILE=") + setup, QStringLiteral(VESK_SETUP_SCRIPT)});
    if (!make.waitForFinished(RunTimeoutMs) || make.exitCode() != 0) {
        qWarning("%s", make.readAllStandardOutput().constData());
        return {};
    }
    return setup;
}

void TestSetupScript::upgradeRemovesWhatIsNoLongerShipped()
{
    const QString older = makeSetup(QStringLiteral("1.0.0"), {"vesk.exe", "Qt6Old.dll"});
    const QString newer = makeSetup(QStringLiteral("1.1.0"), {"vesk.exe", "vesk-cli.exe"});
    QVERIFY(!older.isEmpty() && !newer.isEmpty());

    WineRun run = m_wine.run(older, {"/S", "/CurrentUser"}, {}, RunTimeoutMs);
    QVERIFY2(run.code == 0 && m_wine.waitIdle(), qPrintable(run.describe()));
    QCOMPARE(filesBelow(installed()), (QStringList{"Qt6Old.dll", "uninstall.exe", "vesk.exe"}));
    QVERIFY(writeTreeFile(installed() + "/oldback.bkp", "the user's"));

    run = m_wine.run(newer, {"/S", "/CurrentUser"}, {}, RunTimeoutMs);
    QVERIFY2(run.code == 0 && m_wine.waitIdle(), qPrintable(run.describe()));
    QCOMPARE(filesBelow(installed()),
             (QStringList{"oldback.bkp", "uninstall.exe", "vesk-cli.exe", "vesk.exe"}));
    QFile cli(installed() + "/vesk-cli.exe");
    QVERIFY(cli.open(QIODevice::ReadOnly));
    QCOMPARE(cli.readAll(), QByteArray("vesk-cli.exe"));
}

void TestSetupScript::runningProgramIsNotOverwritten()
{
    const QString setup = makeSetup(QStringLiteral("1.2.0"), {"vesk.exe", "vesk-new.dll"});
    QVERIFY(!setup.isEmpty());
    const QStringList before = filesBelow(installed());
    QVERIFY(before.contains("vesk.exe"));

    QProcess holder;
    m_wine.start(holder, QStringLiteral(VESK_HOLDER_EXE), {});
    QVERIFY(holder.waitForReadyRead(RunTimeoutMs));
    QVERIFY(holder.readAllStandardOutput().startsWith("held"));

    const WineRun refused = m_wine.run(setup, {"/S", "/CurrentUser"}, {}, RunTimeoutMs);
    QCOMPARE(refused.code, 2);
    QCOMPARE(filesBelow(installed()), before);
    // The uninstaller runs as a copy of itself, which the program started does not wait for:
    // the holder lets go only once that copy has ended.
    const WineRun kept =
        m_wine.run(installed() + "/uninstall.exe", {"/S", "/CurrentUser"}, {}, RunTimeoutMs);
    QCOMPARE(kept.code, 0);
    QProcess waiter;
    waiter.setProcessEnvironment(m_wine.environment());
    waiter.start(
        QStringLiteral("sh"),
        {"-c", "while pgrep -f '[U]n_A[.]exe|[A]u_[.]exe' >/dev/null; do sleep 0.2; done"});
    QVERIFY(waiter.waitForFinished(RunTimeoutMs));
    QCOMPARE(filesBelow(installed()), before);

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(RunTimeoutMs));
    const WineRun done = m_wine.run(setup, {"/S", "/CurrentUser"}, {}, RunTimeoutMs);
    QVERIFY2(done.code == 0 && m_wine.waitIdle(), qPrintable(done.describe()));
    QVERIFY(filesBelow(installed()).contains("vesk-new.dll"));
}

QTEST_GUILESS_MAIN(TestSetupScript)
#include "tst_setupscript.moc"
