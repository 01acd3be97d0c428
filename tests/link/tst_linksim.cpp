// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeserialport.h"
#include "qzsimprocess.h"
#include "startuponsim.h"

#include "port/systemserialport.h"
#include "state/numeric.h"
#include "windows/form1.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

// Adds user and system time of this process, each as whole seconds plus microseconds, so 1 s and
// 250000 µs give 1.25. RUSAGE_SELF leaves out child processes, so only the difference between two
// calls in the test program itself matters.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Matches by prefix, so an event that carries further text after the searched word still counts.
// With no events recorded yet the answer is false, which lets waitFor go on polling.
bool hasEvent(const QzSim &sim, const QByteArray &text)
{
    for (const auto &e : sim.events())
        if (e.bytes.startsWith(text))
            return true;
    return false;
}

// The console's program folder with a "ports" folder, so only the simulators exist as ports.
struct Folder {
    QTemporaryDir dir;
    SharedState shared;
    FakeServices services;
    // Declared last so that it is destroyed first, while the shared state, the services and the
    // folder it was built with still exist.
    std::unique_ptr<Form1> form;

    // Prepares the folder without creating the window. For port 1 the INI file holds "COM PORT=1"
    // on its first line, three empty lines, and 57600 on the fifth. The QFile closes at the end of
    // the constructor, so the text is on disk before create() can run.
    explicit Folder(int configuredPort)
    {
        QDir(dir.path()).mkdir("ports");
        QFile ini(dir.filePath("VESK.INI"));
        ini.open(QIODevice::WriteOnly);
        ini.write(QByteArray("COM PORT=") + QByteArray::number(configuredPort) +
                  "\r\n\r\n\r\n\r\n57600\r\n");
        services.folder = dir.path();
    }
    QString link(int com) const { return dir.filePath(QStringLiteral("ports/com%1").arg(com)); }
    // Kept apart from the constructor so that a test can first start its simulators at link(),
    // which needs the folder to exist, and only then build the window that looks for them.
    void create()
    {
        form = std::make_unique<Form1>(shared, services, createSystemSerialPort(dir.path()));
    }
};

} // namespace

// Each test has its own Folder and simulators, so port numbers can be reused between tests. The
// order is the same throughout: start the simulators, create the window, then run startUpOnSim.
class TestLinkSim : public QObject {
    Q_OBJECT
private slots:
    // German writes decimals with a comma, while the device line is expected to keep the point in
    // "1.23". Setting the locale before any window exists makes a locale-dependent conversion show
    // up.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }
    void startUpFindsSimulatorPastAbsentPorts();
    void busyAndSilentPortsAreSkipped();
    void vanishingDeviceIsReportedAndConsoleStaysIdle();
    void strayBytesDoNotHideTheUnit();
};

void TestLinkSim::startUpFindsSimulatorPastAbsentPorts()
{
    // The configured COM1 has no link and neither has COM2, so the start-up must pass both before
    // it reaches the simulator on COM3.
    Folder f(1);
    QzSim sim;
    QVERIFY2(sim.start({"--link", f.link(3)}), qPrintable(sim.error()));
    f.create();
    QVERIFY(startUpOnSim(*f.form));

    QCOMPARE(f.shared.comPort, qint16(3));
    QCOMPARE(f.form->Label2->text(),
             QStringLiteral("Device : DA10 (S/N 50731)          FW : 1.23           Port : COM3"));
    QVERIFY(f.form->mainValues().toneFrequency > 0);
    QCOMPARE(f.form->Text3->text(), numberText(f.form->mainValues().toneFrequency));
    QCOMPARE(f.form->Text4->text(), numberText(qint64(f.shared.speed)));
    QVERIFY(f.shared.outputMode >= 1);

    // The fifth line may reach the simulator's record after the start-up has returned, so it is
    // waited for before the list is copied.
    QVERIFY(sim.waitFor([](const QzSim &s) { return s.receivedLines().size() >= 5; }));
    const auto lines = sim.receivedLines();
    QStringList texts;
    for (const auto &l : lines)
        texts << QString::fromLatin1(l.text);
    QCOMPARE(texts, (QStringList{"L", "M", "N", "O", "T"}));
    // The line texts alone would not show a wrong line ending or surplus bytes; the raw bytes do.
    QCOMPARE(sim.received(), QByteArray("L\r\nM\r\nN\r\nO\r\nT\r\n"));
    // Each request waits for the handler's 50 ms pause on the reply before the next; T comes
    // after the two 300 ms pauses that follow the parameter read.
    for (int i = 1; i < 4; ++i)
        QVERIFY2(lines[i].ms - lines[i - 1].ms >= 50,
                 qPrintable(QString::number(lines[i].ms - lines[i - 1].ms)));
    QVERIFY(lines[4].ms - lines[3].ms >= 600 + 50);
    // The upper bound leaves 3 s of slack for a loaded machine: the gap between O and T must lie
    // from 650 ms up to, but not including, 3700 ms.
    QVERIFY(lines[4].ms - lines[3].ms < 100 + 600 + 3000);
    // The first request comes at least a second after the identification.
    QVERIFY(!sim.sentLines().isEmpty());
    QVERIFY(lines[0].ms - sim.sentLines().first().ms >= 1000);
}

void TestLinkSim::busyAndSilentPortsAreSkipped()
{
    Folder f(2);
    QzSim held, silent, device;
    QVERIFY2(held.start({"--link", f.link(2)}), qPrintable(held.error()));
    QVERIFY2(silent.start({"--link", f.link(3), "--silent"}), qPrintable(silent.error()));
    QVERIFY2(device.start({"--link", f.link(4)}), qPrintable(device.error()));
    // QSerialPort opens a port exclusively, so holding it here before the window is created makes
    // the configured COM2 busy for the console.
    QSerialPort other; // another program holds COM2
    other.setPortName(f.link(2));
    QVERIFY(other.open(QIODevice::ReadWrite));

    f.create();
    QVERIFY(startUpOnSim(*f.form));
    QCOMPARE(f.shared.comPort, qint16(4));
    QVERIFY(f.form->Label2->text().endsWith("Port : COM4"));
    // The close event shows that the silent port was really opened and then released, not passed
    // over unopened. The empty record after it shows that nothing is written to a port before a
    // unit has identified itself.
    QVERIFY(silent.waitFor([](const QzSim &s) { return hasEvent(s, "close"); }));
    QVERIFY(silent.received().isEmpty());
    QVERIFY(device.waitFor([](const QzSim &s) { return s.received().endsWith("T\r\n"); }));
}

void TestLinkSim::vanishingDeviceIsReportedAndConsoleStaysIdle()
{
    Folder f(2);
    QzSim sim;
    // The delay has to outlast the start-up, because the unit must first be found and the message
    // list checked while it is still connected.
    QVERIFY2(sim.start({"--link", f.link(2), "--unplug-after", "5000"}), qPrintable(sim.error()));
    f.create();
    QVERIFY(startUpOnSim(*f.form));
    QVERIFY(f.services.messages.isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(f.form->portWatch().isLost(), 15000);
    QCOMPARE(f.form->Label2->text(), QStringLiteral("disconnected, waiting for the unit on COM2"));
    QVERIFY(!f.form->port().isOpen());

    // No error flood and no spinning once the device is gone.
    const double cpuBefore = cpuSeconds();
    QTest::qWait(1000);
    // A loop that spins on the dead port would use close to 1 s of processor time in this 1 s
    // wait; half of that is the limit.
    QVERIFY2(cpuSeconds() - cpuBefore < 0.5, qPrintable(QString::number(cpuSeconds() - cpuBefore)));
    QVERIFY(f.services.messages.isEmpty());

    // The console still answers: a command is refused plainly, once.
    QVERIFY(!f.form->write("J1\r\n"));
    // Exactly one message, counted from an empty list: the loss itself adds none, and the refused
    // write adds one.
    QCOMPARE(f.services.messages.size(), 1);
    QVERIFY(f.services.messages.first().second.contains("not connected"));
    f.form->Text1->setText("STILL HERE");
    QCOMPARE(f.form->Text1->text(), QStringLiteral("STILL HERE"));
}

// A port that only sends a stray byte at reset is given up; the unit after it sends one right in
// front of its identification line, so that both arrive in one read.
void TestLinkSim::strayBytesDoNotHideTheUnit()
{
    Folder f(2);
    QzSim noisy, device;
    QVERIFY2(noisy.start({"--link", f.link(2), "--silent", "--reset-noise", "F0"}),
             qPrintable(noisy.error()));
    QVERIFY2(device.start({"--link", f.link(3), "--reset-noise", "00"}),
             qPrintable(device.error()));
    f.create();
    QVERIFY(startUpOnSim(*f.form));
    QCOMPARE(f.shared.comPort, qint16(3));
    QCOMPARE(f.form->Label2->text(),
             QStringLiteral("Device : DA10 (S/N 50731)          FW : 1.23           Port : COM3"));
    // Confirms that the stray byte did go out, so COM2 was given up despite having sent something.
    QVERIFY(noisy.sent().startsWith("\xF0"));
    QVERIFY(device.waitFor([](const QzSim &s) { return s.received().endsWith("T\r\n"); }));
}

// The class is declared in a .cpp file, so its moc output has to be included below for the slots
// to be found.
QTEST_MAIN(TestLinkSim)
#include "tst_linksim.moc"
