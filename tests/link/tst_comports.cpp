// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/comports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;

namespace {

// Checks how COM numbers and port names given by the user turn into device paths, with empty files
// in temporary folders in place of devices. Each test slot takes a row from its data slot, builds
// a program folder and a device folder, and compares the path that ComPortNames or devicePathOf
// returns. Without a "ports" folder the numbers follow the device names; with one, its entries
// alone decide. The QVERIFY in touch returns from touch and not from its caller, so a failed
// creation is recorded and the test runs on.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestComPorts : public QObject {
    Q_OBJECT
private slots:
    void wineOrder_data();
    void wineOrder();
    void portsFolderPinsNumbers_data();
    void portsFolderPinsNumbers();
    void devicePath_data();
    void devicePath();
};

void TestComPorts::wineOrder_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("expected"); // COM1, COM2, ... then nothing

    QTest::newRow("none") << QStringList{} << QStringList{};
    // The files are created in another order than expected, so the result can't come from creation
    // order: ttyS0 and ttyS1 take COM1 and COM2, ttyUSB0 COM3 and ttyACM0 COM4.
    QTest::newRow("serial, USB, ACM in that order")
        << QStringList{"ttyACM0", "ttyUSB0", "ttyS0", "ttyS1"}
        << QStringList{"ttyS0", "ttyS1", "ttyUSB0", "ttyACM0"};
    // With ttyS1 missing, ttyS2 gets no number, and with ttyUSB0 missing neither does ttyUSB1. The
    // gaps use up no COM number: ttyACM0 follows ttyS0 as COM2.
    QTest::newRow("each list ends at its first gap")
        << QStringList{"ttyS0", "ttyS2", "ttyUSB1", "ttyACM0", "ttyACM1"}
        << QStringList{"ttyS0", "ttyACM0", "ttyACM1"};
    // Sorted as text, ttyS10 would come right after ttyS1 and be COM3; by its number it is COM11,
    // and ttyUSB0 is COM12.
    QTest::newRow("numbers counted, not sorted as text")
        << QStringList{"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyS4",  "ttyS5",
                       "ttyS6", "ttyS7", "ttyS8", "ttyS9", "ttyS10", "ttyUSB0"}
        << QStringList{"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyS4",  "ttyS5",
                       "ttyS6", "ttyS7", "ttyS8", "ttyS9", "ttyS10", "ttyUSB0"};
    QTest::newRow("other names ignored")
        << QStringList{"ttyUSB0", "ttyAMA0", "tty0", "ttyS"} << QStringList{"ttyUSB0"};
}

void TestComPorts::wineOrder()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, expected);
    QTemporaryDir program, dev;
    for (const QString &d : devices)
        touch(dev.filePath(d));
    const ComPortNames names(program.path(), dev.path());
    QCOMPARE(names.systemName(0), QString());
    // List index i stands for COM i + 1. Zero and the first number past the list must both give an
    // empty name.
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(names.systemName(i + 1), dev.filePath(expected[i]));
    QCOMPARE(names.systemName(int(expected.size()) + 1), QString());
}

void TestComPorts::portsFolderPinsNumbers_data()
{
    QTest::addColumn<int>("com");
    QTest::addColumn<bool>("exists");
    QTest::newRow("linked COM3") << 3 << true;
    QTest::newRow("COM1 not in the folder, though ttyS0 exists") << 1 << false;
    QTest::newRow("dangling link") << 4 << false;
    QTest::newRow("COM64 plain file") << 64 << true;
    QTest::newRow("negative") << -1 << false;
}

void TestComPorts::portsFolderPinsNumbers()
{
    QFETCH(int, com);
    QFETCH(bool, exists);
    QTemporaryDir program, dev;
    touch(dev.filePath("ttyS0"));
    touch(dev.filePath("ttyUSB7"));
    QDir(program.path()).mkdir("ports");
    QVERIFY(QFile::link(dev.filePath("ttyUSB7"), program.filePath("ports/com3")));
    // The target is never created. Making the link still succeeds, and COM4 must then count as
    // absent.
    QVERIFY(QFile::link(dev.filePath("gone"), program.filePath("ports/com4")));
    touch(program.filePath("ports/com64"));

    const ComPortNames names(program.path(), dev.path());
    const QString name = names.systemName(com);
    QCOMPARE(!name.isEmpty(), exists);
    // The name is the path of the entry in the ports folder, not what it links to.
    if (exists)
        QCOMPARE(name, program.filePath(QStringLiteral("ports/com%1").arg(com)));
    // deviceOf follows the link to ttyUSB7. The canonical path is expected because the temporary
    // folder may itself be reached through a link.
    if (com == 3)
        QCOMPARE(names.deviceOf(3), QFileInfo(dev.filePath("ttyUSB7")).canonicalFilePath());
}

void TestComPorts::devicePath_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected"); // "dev/" or "here/" for the two folders of the fixture

    QTest::newRow("absolute path") << "/somewhere/tty"
                                   << "/somewhere/tty";
    QTest::newRow("bare name of a device") << "ttyUSB0"
                                           << "dev/ttyUSB0";
    QTest::newRow("bare name of a file here only") << "unit"
                                                   << "here/unit";
    QTest::newRow("bare name in both: the device") << "both"
                                                   << "dev/both";
    QTest::newRow("bare name nowhere: the device meant") << "ttyUSB9"
                                                         << "dev/ttyUSB9";
    QTest::newRow("dot path") << "./unit"
                              << "here/unit";
    QTest::newRow("dot path though a device has the name") << "./ttyUSB0"
                                                           << "here/ttyUSB0";
    QTest::newRow("path with a folder") << "links/unit"
                                        << "here/links/unit";
    QTest::newRow("path with a folder the device root also has") << "pts/0"
                                                                 << "here/pts/0";
    // The step up is resolved in the result: "up" in the parent folder, not "here/../up". No such
    // file is created, so the path needn't exist.
    QTest::newRow("parent path") << "../up"
                                 << "up";
}

void TestComPorts::devicePath()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);
    QTemporaryDir parent;
    QDir(parent.path()).mkpath("here/links");
    QDir(parent.path()).mkpath("dev/pts");
    for (const char *name :
         {"dev/ttyUSB0", "dev/both", "dev/pts/0", "here/unit", "here/both", "here/links/unit"})
        touch(parent.filePath(name));
    // The temporary folder's name is known only at run time, so the table holds relative paths and
    // they are completed here. "/somewhere/tty" stays as it is.
    if (!expected.startsWith(u'/'))
        expected = parent.filePath(expected);
    QCOMPARE(devicePathOf(given, parent.filePath("here"), parent.filePath("dev")), expected);
}

QTEST_MAIN(TestComPorts)
#include "tst_comports.moc"
