// SPDX-License-Identifier: GPL-3.0-or-later
// The console's windows under Wine on a virtual screen, against simulated units on Wine's COM
// ports: vesk.exe itself finds its unit past an absent port and shows its main window, and
// tst_win_window.exe drives the main and configuration windows (see that program for the
// ports). The lines each unit received are checked here; the screenshots are kept in
// screenshots/ beside this test.
#include "hexfixture.h"
#include "qzsimprocess.h"
#include "wineprefix.h"
#include "xscreen.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <memory>

namespace {

constexpr int Width = 1024;
constexpr int Height = 768;

QList<QByteArray> receivedLines(const QzSim &sim)
{
    QList<QByteArray> lines;
    for (const QzSim::Line &line : sim.receivedLines())
        lines.append(line.text);
    return lines;
}

// The lines after the start-up, which ends with the parameters read and "T".
QList<QByteArray> afterStartUp(const QList<QByteArray> &lines)
{
    const qsizetype end = lines.indexOf("T");
    return end < 0 ? QList<QByteArray>{} : lines.mid(end + 1);
}

bool startUpRead(const QList<QByteArray> &lines)
{
    const qsizetype end = lines.indexOf("T");
    return end >= 4 && lines.mid(end - 4, 5) == QList<QByteArray>{"L", "M", "N", "O", "T"};
}

// A screenshot that shows something: more than a handful of colours.
bool showsSomething(const QString &path)
{
    const QImage image(path);
    if (image.isNull())
        return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    }
    return colours.size() > 8;
}

QString screenshots()
{
    const QString folder = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return folder;
}

} // namespace

class TestWineWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void programFindsItsUnitPastAnAbsentPort();
    void windowsDriveTheUnitsThroughWinesComPorts();

private:
    XScreen m_screen;
    WinePrefix m_wine;
};

void TestWineWindow::initTestCase()
{
    QVERIFY2(m_screen.start(Width, Height), qPrintable(m_screen.error()));
    QVERIFY2(m_wine.create(), qPrintable(m_wine.error()));
    QVERIFY2(m_wine.useDesktop(m_screen.display(), Width, Height), qPrintable(m_wine.error()));
}

// vesk.exe installed in a folder of its own whose settings start the scan at the absent COM1.
void TestWineWindow::programFindsItsUnitPastAnAbsentPort()
{
    const QString folder = m_wine.driveC() + QStringLiteral("/VESK");
    QProcess copy;
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-r"), QStringLiteral(VESK_WINDOWS_STAGE), folder});
    QVERIFY(copy.waitForFinished(60000) && copy.exitCode() == 0);
    QFile ini(folder + QStringLiteral("/VESK.INI"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("COMPORT= 1\r\n\r\n\r\n\r\n57600\r\n");
    ini.close();

    QzSim sim;
    QVERIFY2(sim.start({"--boot-ms", "100"}), qPrintable(sim.error()));
    QVERIFY(m_wine.linkComPort(1, m_wine.filePath(QStringLiteral("absent"))));
    QVERIFY(m_wine.linkComPort(2, sim.slavePath()));
    QProcess program;
    m_wine.start(program, QStringLiteral("C:\\VESK\\vesk.exe"), {});
    QVERIFY(program.waitForStarted(30000));
    QVERIFY2(sim.waitFor([](const QzSim &s) { return startUpRead(receivedLines(s)); }, 60000),
             qPrintable(QString::fromUtf8(sim.received())));
    QTest::qWait(2000); // the main window is shown and painted after the start-up
    const QString shot = QDir(screenshots()).filePath(QStringLiteral("vesk-exe.png"));
    QVERIFY(m_screen.save(shot));
    QVERIFY(showsSomething(shot));
    QVERIFY(program.state() == QProcess::Running);
    m_wine.killAll();
    program.waitForFinished(30000);
}

void TestWineWindow::windowsDriveTheUnitsThroughWinesComPorts()
{
    using namespace vesk;
    using namespace vesk::test;
    std::vector<std::unique_ptr<QzSim>> sims;
    for (int comPort = 2; comPort <= 5; ++comPort) {
        sims.push_back(std::make_unique<QzSim>());
        QStringList arguments{"--boot-ms", "100"};
        if (comPort == 4)
            arguments += {"--unplug-after", "4000"};
        if (comPort == 5) {
            QVERIFY(
                writeFile(sims.back()->filePath("former.hex"), toIntelHex(pattern(32 * 1024, 1))));
            // avrdude.exe's first call comes about 600 ms after the reset under Wine.
            arguments = {"--boot-ms",
                         "1500",
                         "--bootloader-ms",
                         "1500",
                         "--flash",
                         sims.back()->filePath("former.hex"),
                         "--flash-out",
                         sims.back()->filePath("after.hex"),
                         "--clear-memories-on-write"};
        }
        QVERIFY2(sims.back()->start(arguments), qPrintable(sims.back()->error()));
        QVERIFY(m_wine.linkComPort(comPort, sims.back()->slavePath()));
    }
    QVERIFY(m_wine.linkComPort(1, m_wine.filePath(QStringLiteral("absent"))));

    // Each case runs in a program of its own. QtTest under Wine writes its report to a file:
    // its console output is lost.
    std::unique_ptr<QzSim> replugged;
    for (const QString &function :
         {QStringLiteral("scanPassesAnAbsentPortAndMemoriesAreFetchedAndStored"),
          QStringLiteral("configurationSaveSendsItsLines"),
          QStringLiteral("unpluggedUnitIsWaitedForAndFoundAgain"),
          QStringLiteral("firmwareUpdateThroughTheMainWindowsPort")}) {
        const QString report = m_wine.filePath(function + QStringLiteral(".txt"));
        QProcessEnvironment env;
        env.insert(QStringLiteral("WINEPATH"), WinePrefix::windowsPath(VESK_WINDOWS_STAGE));
        env.insert(QStringLiteral("VESK_SCREENSHOTS"), WinePrefix::windowsPath(screenshots()));
        QProcess program;
        m_wine.start(program, QStringLiteral(VESK_WINDOWS_TESTS "/tst_win_window.exe"),
                     {function, QStringLiteral("-o"),
                      WinePrefix::windowsPath(report) + QStringLiteral(",txt")},
                     env);
        // The unit on COM4 comes back once it has gone.
        QElapsedTimer clock;
        clock.start();
        while (!program.waitForFinished(100) && clock.elapsed() < 200000) {
            if (!replugged && !sims[2]->isRunning()) {
                replugged = std::make_unique<QzSim>();
                QVERIFY2(replugged->start({"--boot-ms", "100"}), qPrintable(replugged->error()));
                QVERIFY(m_wine.linkComPort(4, replugged->slavePath()));
            }
            QCoreApplication::processEvents();
        }
        QFile file(report);
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const bool passed = program.exitStatus() == QProcess::NormalExit &&
                            program.exitCode() == 0 && text.contains("Totals:");
        if (!passed)
            logReport(text);
        QVERIFY2(passed, qPrintable(QStringLiteral("exit %1 after %2 ms")
                                        .arg(program.exitCode())
                                        .arg(clock.elapsed())));
    }

    const QList<QByteArray> com2 = receivedLines(*sims[0]);
    QVERIFY(startUpRead(com2));
    const QList<QByteArray> memories = afterStartUp(com2);
    QCOMPARE(memories.size(), 8);
    QCOMPARE(memories.mid(0, 3), (QList<QByteArray>{"J3", "K3", "C3 45 BEACON 1"}));
    QVERIFY(memories[3].startsWith('F'));
    QCOMPARE(memories.mid(4), (QList<QByteArray>{"J1", "K1", "J3", "K3"}));

    const QList<QByteArray> com3 = receivedLines(*sims[1]);
    QVERIFY(startUpRead(com3));
    QCOMPARE(afterStartUp(com3), (QList<QByteArray>{"H1", "G3", "Q"}));

    QVERIFY(startUpRead(receivedLines(*sims[2])));
    QVERIFY(replugged);
    const QList<QByteArray> again = receivedLines(*replugged);
    QVERIFY2(again.mid(again.size() - 4) == (QList<QByteArray>{"L", "M", "N", "O"}),
             replugged->received().constData());

    // The new image is in the flash, and the memories the write cleared were stored again.
    const QByteArray memories5 = sims[3]->received();
    QVERIFY(sims[3]->stop() == 0);
    QCOMPARE(flashOf(readFile(sims[3]->filePath("after.hex"))).left(2000), pattern(2000, 2));
    QVERIFY2(memories5.contains("C1 30 VVV DE QZ BEACON\r\n"), memories5.constData());

    for (const char *name : {"main-window", "configuration-window", "main-window-waiting"}) {
        const QString shot = QDir(screenshots()).filePath(QLatin1String(name) + ".png");
        QVERIFY2(showsSomething(shot), name);
    }
}

QTEST_GUILESS_MAIN(TestWineWindow)
#include "tst_wine_window.moc"
