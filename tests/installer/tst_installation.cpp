// SPDX-License-Identifier: GPL-3.0-or-later
#include "installation.h"
#include "installplatform.h"

#include <QStringList>
#include <QTest>

using namespace vesk::installer;

// The data table keeps LookUp values in a column, and addColumn and QFETCH pass them through Qt's
// meta-type system, so the type is declared to it here, at global scope and ahead of that use.
Q_DECLARE_METATYPE(LookUp)

namespace {

// Records every call in order; its answers are set by the test.
class FakePlatform : public InstallPlatform {
public:
    // The defaults describe a run in which the probe is found and both steps succeed; a test
    // changes only the answers it cares about.
    LookUp probeAnswer = LookUp::Found;
    bool copyWorks = true;
    bool startWorks = true;

    QStringList calls;
    QString messageTitle;
    QString messageText;

    LookUp lookUp(const std::string &path) override
    {
        calls << "look up " + QString::fromStdString(path);
        return probeAnswer;
    }
    bool copyFile(const std::string &source, const std::string &target) override
    {
        calls << "copy " + QString::fromStdString(source) + " to " + QString::fromStdString(target);
        // Set even when the copy is answered as successful, so error() is only meaningful after a
        // call that returned false.
        m_error = "Access is denied.";
        return copyWorks;
    }
    bool startProcess(const std::string &commandLine) override
    {
        calls << "start " + QString::fromStdString(commandLine);
        // Replaces whatever text the copy left, so reading error() after a failed start gives the
        // start's reason.
        m_error = "The system cannot find the path specified.";
        return startWorks;
    }
    std::string error() const override { return m_error; }
    void showError(const std::string &title, const std::string &text) override
    {
        // Only the fact of a message goes into the call list, which keeps the table rows free of
        // its wording; title and text are kept apart for the test that checks them.
        calls << "message";
        messageTitle = QString::fromStdString(title);
        messageText = QString::fromStdString(text);
    }

private:
    std::string m_error;
};

} // namespace

class TestInstallation : public QObject {
    Q_OBJECT

private slots:
    void install_data();
    void install();
    void startFailureNamesTheFailure();
};

// Qt Test pairs this with install() by the _data suffix and runs that test once for each row.
void TestInstallation::install_data()
{
    QTest::addColumn<LookUp>("probe");
    QTest::addColumn<bool>("copyWorks");
    QTest::addColumn<bool>("startWorks");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("started");

    // The comparison is case-sensitive, so the lower-case probe path and the upper-case folders
    // below must match the installer's spelling exactly.
    const QString probe = R"(look up c:\windows\syswow64\regsvr32.exe)";
    const QString copyWow = R"(copy mscomm32.ocx to c:\WINDOWS\SYSWOW64\mscomm32.ocx)";
    const QString copySys = R"(copy mscomm32.ocx to c:\WINDOWS\SYSTEM32\mscomm32.ocx)";
    const QString startWow = R"(start c:\WINDOWS\SYSWOW64\regsvr32.exe mscomm32.ocx)";
    const QString startSys = R"(start c:\WINDOWS\SYSTEM32\regsvr32.exe mscomm32.ocx)";

    QTest::newRow("64-bit: probe found")
        << LookUp::Found << true << true << QStringList{probe, copyWow, startWow} << true;
    QTest::newRow("32-bit: probe's folder missing")
        << LookUp::PathNotFound << true << true << QStringList{probe, copySys, startSys} << true;
    // Only PathNotFound leads to SYSTEM32; any other failed look-up expects the same calls as
    // Found.
    QTest::newRow("probe denied or file missing keeps SYSWOW64")
        << LookUp::OtherFailure << true << true << QStringList{probe, copyWow, startWow} << true;
    QTest::newRow("64-bit: copy fails, tool still started")
        << LookUp::Found << false << true << QStringList{probe, copyWow, startWow} << true;
    QTest::newRow("32-bit: copy fails, tool still started")
        << LookUp::PathNotFound << false << true << QStringList{probe, copySys, startSys} << true;
    QTest::newRow("64-bit: tool cannot start")
        << LookUp::Found << true << false << QStringList{probe, copyWow, startWow, "message"}
        << false;
    QTest::newRow("32-bit: copy fails and tool cannot start")
        << LookUp::PathNotFound << false << false
        << QStringList{probe, copySys, startSys, "message"} << false;
}

// The whole run, in order: one look-up that writes nothing, one copy into the chosen folder,
// the registration tool of that same folder, and a message only when the tool did not start.
void TestInstallation::install()
{
    QFETCH(LookUp, probe);
    QFETCH(bool, copyWorks);
    QFETCH(bool, startWorks);
    QFETCH(QStringList, calls);
    QFETCH(bool, started);

    FakePlatform platform;
    platform.probeAnswer = probe;
    platform.copyWorks = copyWorks;
    platform.startWorks = startWorks;

    // The qualification is needed: inside this class, plain install would name the test slot, not
    // the function under test.
    QCOMPARE(vesk::installer::install(platform), started);
    // Comparing the whole list also catches an extra, missing or reordered call.
    QCOMPARE(platform.calls, calls);
}

void TestInstallation::startFailureNamesTheFailure()
{
    FakePlatform platform;
    platform.copyWorks = false; // the copy's error must not be the one reported
    platform.startWorks = false;

    QVERIFY(!vesk::installer::install(platform));
    QCOMPARE(platform.messageTitle, QStringLiteral("install"));
    // probeAnswer is still Found here, hence the SYSWOW64 command line.
    QVERIFY2(platform.messageText.contains(R"(c:\WINDOWS\SYSWOW64\regsvr32.exe mscomm32.ocx)"),
             qPrintable(platform.messageText));
    QVERIFY2(platform.messageText.contains("The system cannot find the path specified."),
             qPrintable(platform.messageText));
    // The fake did set this text during the failed copy, so finding it would mean the error was
    // read before the start was tried.
    QVERIFY2(!platform.messageText.contains("Access is denied."), qPrintable(platform.messageText));
}

QTEST_GUILESS_MAIN(TestInstallation)
#include "tst_installation.moc"
