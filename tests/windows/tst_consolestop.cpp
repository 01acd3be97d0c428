// SPDX-License-Identifier: GPL-3.0-or-later
// The console ended by its session or its terminal (SIGTERM, SIGHUP, SIGINT) while connected
// to a simulated unit: it ends as if its window were closed, and the port is let go properly,
// so the device is not left in exclusive use for the next program or user that opens it.
#include "qzsimprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

class TestConsoleStop : public QObject {
    Q_OBJECT
private slots:
    void stopSignalLetsThePortGo_data();
    void stopSignalLetsThePortGo();
};

namespace {

// Whether the terminal at path is held for exclusive use (TIOCEXCL); -1 when it cannot be told.
int exclusive(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    int held = -1;
    if (::ioctl(fd, TIOCGEXCL, &held) != 0)
        held = -1;
    ::close(fd);
    return held;
}

// Whether process pid has a handler for signal (the SigCgt mask of /proc/PID/status).
bool catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

} // namespace

void TestConsoleStop::stopSignalLetsThePortGo_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM (session end, service manager)") << int(SIGTERM);
    QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP);
    QTest::newRow("SIGINT (Ctrl-C in the terminal)") << int(SIGINT);
}

void TestConsoleStop::stopSignalLetsThePortGo()
{
    QFETCH(int, signal);
    QTemporaryDir folder;
    const QString program = folder.filePath("vesk");
    QVERIFY(QDir(folder.path()).mkdir("ports"));
    QVERIFY(QFile::copy(QStringLiteral(VESK_PATH), program));
    QzSim sim;
    QVERIFY2(sim.start({"--link", folder.filePath("ports/com2"), "--boot-ms", "200"}),
             qPrintable(sim.error()));

    QProcess console;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    console.setProcessEnvironment(environment);
    console.start(program, {});
    QVERIFY(console.waitForStarted());
    // The start-up ends with "T" once the parameters are read: the window is up, the port open.
    QVERIFY(sim.waitFor(
        [](const QzSim &s) {
            const auto lines = s.receivedLines();
            return !lines.isEmpty() && lines.last().text == "T";
        },
        20000));
    QCOMPARE(exclusive(sim.slavePath()), 1); // held while the console runs
    // Its window is up once it takes the stop signals (the start-up leaves them as they are).
    QTRY_VERIFY_WITH_TIMEOUT(catches(console.processId(), signal), 20000);

    QCOMPARE(::kill(pid_t(console.processId()), signal), 0);
    QVERIFY(console.waitForFinished(10000));
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(console.exitCode(), 0);
    QCOMPARE(exclusive(sim.slavePath()), 0);
}

QTEST_GUILESS_MAIN(TestConsoleStop)
#include "tst_consolestop.moc"
