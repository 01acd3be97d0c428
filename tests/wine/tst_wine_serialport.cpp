// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows serial port's contract under Wine: tst_win_serialport.exe runs the cases against
// simulated units that this test puts on Wine's COM ports (see that program for which is where).
// The units' ports are ports of Wine's configuration, which Wine lists as Windows lists the ports
// of its drivers.
#include "qzsimprocess.h"
#include "wineprefix.h"

#include <QFile>
#include <QTest>

#include <memory>

class TestWineSerialPort : public QObject {
    Q_OBJECT
private slots:
    void contractHoldsUnderWine();
};

void TestWineSerialPort::contractHoldsUnderWine()
{
    WinePrefix wine;
    QVERIFY2(wine.create(), qPrintable(wine.error()));
    struct Unit {
        int comPort;
        QStringList arguments;
    };
    const Unit units[] = {
        {2, {"--boot-ms", "200"}},
        {3, {"--boot-ms", "200", "--unplug-after", "1500"}},
        {4, {"--boot-ms", "200", "--unplug-after", "1000"}},
        {70, {"--boot-ms", "200"}},
    };
    std::vector<std::unique_ptr<QzSim>> sims;
    for (const Unit &unit : units) {
        sims.push_back(std::make_unique<QzSim>());
        QVERIFY2(sims.back()->start(unit.arguments), qPrintable(sims.back()->error()));
        QVERIFY2(wine.addComPort(unit.comPort, sims.back()->slavePath()), qPrintable(wine.error()));
    }
    // A link that Wine's driver does not announce: a port a program may name but none lists.
    QVERIFY(wine.linkComPort(5, wine.filePath("gone")));
    QVERIFY(wine.restart()); // Wine's serial driver reads its ports when it starts

    // QtTest under Wine writes its report to a file: its console output is lost.
    const QString report = wine.filePath("report.txt");
    QProcessEnvironment env;
    env.insert("WINEPATH", WinePrefix::windowsPath(VESK_WINDOWS_STAGE));
    const WineRun run = wine.run(VESK_WINDOWS_TESTS "/tst_win_serialport.exe",
                                 {"-o", WinePrefix::windowsPath(report) + ",txt"}, {}, 300000, env);
    QFile file(report);
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const bool passed = run.code == 0 && text.contains("Totals:");
    if (!passed)
        logReport(text);
    QVERIFY2(passed, qPrintable(run.describe()));
}

QTEST_GUILESS_MAIN(TestWineSerialPort)
#include "tst_wine_serialport.moc"
