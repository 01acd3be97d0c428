// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/firmwarerules.h"

#include <QDir>
#include <QLocale>
#include <QTest>

using namespace vesk;

// Checks the rules that turn firmware file names, versions and folders into texts, and the
// argument lists for reading and writing the flash. The name and version tests are tables of input
// and expected text; the two argument tests compare whole lists, so order counts too. Nothing here
// starts a program or opens a file. Some test methods bear the name of the function they check,
// which is why those calls carry vesk:: in front: inside the class the plain name would find the
// method.
class TestFirmwareRules : public QObject {
    Q_OBJECT

private slots:
    // The versions must keep their point under a locale that writes a decimal comma; the row with
    // a fraction in a pair, 0.5.0, would show the difference.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void fileVersion_data();
    void fileVersion();
    void versionTagAndBackupName_data();
    void versionTagAndBackupName();
    void joinPath_data();
    void joinPath();
    void readBackArguments();
    void writeArguments();
};

void TestFirmwareRules::fileVersion_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown"); // "-" when the name is not accepted

    // Characters 5 and 6 give the major number and 7 and 8 the minor: 41 10 01 23 becomes 1.23.
    // Each pair is read as a number, which drops its leading zero.
    QTest::newRow("two-digit minor") << "41100123.bin"
                                     << "1.23";
    QTest::newRow("leading zeros dropped") << "41100105.bin"
                                           << "1.5";
    // Characters 5 and 6 are "in" from the extension and nothing follows them. A pair that is
    // missing or is no number counts as 0.
    QTest::newRow("too short still accepted") << "41.bin"
                                              << "0.0";
    QTest::newRow("name of two characters") << "41"
                                            << "0.0";
    QTest::newRow("letters in the minor") << "411001ab.bin"
                                          << "1.0";
    QTest::newRow("characters 3 and 4 not looked at") << "41xx0203.bin"
                                                      << "2.3";
    // The pair ".5" reads as the number 0.5 and "xx" as 0, which joined by a point gives 0.5.0.
    QTest::newRow("fraction in a pair") << "4110.5xx.bin"
                                        << "0.5.0";
    QTest::newRow("blank inside a pair") << "4110 1 2.bin"
                                         << "1.2";
    QTest::newRow("other prefix") << "4210.bin"
                                  << "-";
    QTest::newRow("prefix case matters") << "14100123.bin"
                                         << "-";
    QTest::newRow("empty") << ""
                           << "-";
}

void TestFirmwareRules::fileVersion()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // A refused name yields no value, and "-" takes its place so that one text column covers both
    // outcomes.
    QCOMPARE(firmwareFileVersion(name).value_or("-"), shown);
}

void TestFirmwareRules::versionTagAndBackupName_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("backup");

    // The tag is the version without its points, cut to three characters and filled with zeros on
    // the left to four: 1.23 becomes 123, then 0123. The backup name is 82, the last two
    // characters of the model, the tag and .bkp.
    QTest::newRow("1.23") << "DA10"
                          << "1.23"
                          << "0123"
                          << "82100123.bkp";
    // Because the points are dropped, 1.2.3 and 1.23 share one tag and so one backup name.
    QTest::newRow("1.2.3") << "DA10"
                           << "1.2.3"
                           << "0123"
                           << "82100123.bkp";
    QTest::newRow("2.1") << "DA10"
                         << "2.1"
                         << "0021"
                         << "82100021.bkp";
    // 1025 is cut to its first three digits, 102, before the zero is put in front.
    QTest::newRow("10.25 cut to three") << "DA10"
                                        << "10.25"
                                        << "0102"
                                        << "82100102.bkp";
    QTest::newRow("empty version") << "DA10"
                                   << ""
                                   << "0000"
                                   << "82100000.bkp";
    QTest::newRow("only points") << "DA10"
                                 << "..."
                                 << "0000"
                                 << "82100000.bkp";
    QTest::newRow("other model") << "QZ77"
                                 << "3.0"
                                 << "0030"
                                 << "82770030.bkp";
    // A model of one character is taken whole, which makes the name one character shorter.
    QTest::newRow("model shorter than two") << "D"
                                            << "1"
                                            << "0001"
                                            << "82D0001.bkp";
}

void TestFirmwareRules::versionTagAndBackupName()
{
    QFETCH(QString, model);
    QFETCH(QString, version);
    QFETCH(QString, tag);
    QFETCH(QString, backup);
    QCOMPARE(versionTag(version), tag);
    QCOMPARE(backupName(model, version), backup);
}

void TestFirmwareRules::joinPath_data()
{
    const QString sep = QDir::separator();
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("joined");

    QTest::newRow("plain folder") << "/opt/vesk"
                                  << "/opt/vesk" + sep + "b.bkp";
    QTest::newRow("folder with blanks") << "/opt/my vesk"
                                        << "/opt/my vesk" + sep + "b.bkp";
    // The root already ends in a separator, so no second one may be added.
    QTest::newRow("root folder") << QString(sep) << sep + "b.bkp";
    // The slash given is kept as it is, also where the platform's own separator is a backslash.
    QTest::newRow("trailing slash") << "/opt/"
                                    << "/opt/b.bkp";
    // Without a folder the bare name must come back; a separator in front would point it at the
    // root.
    QTest::newRow("empty folder") << ""
                                  << "b.bkp";
}

void TestFirmwareRules::joinPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, joined);
    QCOMPARE(vesk::joinPath(folder, "b.bkp"), joined);
}

void TestFirmwareRules::readBackArguments()
{
    // Each element reaches the program as one argument, so the path with a blank stands unquoted
    // inside the last one. The rate is not a parameter of the call: 57600 is part of the expected
    // list.
    const QStringList expected{"-q",
                               "-q",
                               "-p",
                               "atmega328p",
                               "-c",
                               "stk500v1",
                               "-P",
                               "COM3",
                               "-b",
                               "57600",
                               "-D",
                               "-U",
                               "flash:r:C:\\Tools\\My Console\\82100123.bkp:i"};
    QCOMPARE(vesk::readBackArguments("COM3", "C:\\Tools\\My Console\\82100123.bkp"), expected);
}

void TestFirmwareRules::writeArguments()
{
    // A blank, quotes and a semicolon would all mean something to a shell. They must arrive
    // unchanged within a single argument.
    const QString firmware = "/home/u/fw dir/41100123 \"new\";rm.bin";
    const QStringList arguments = vesk::writeArguments("/dev/ttyUSB0", 115200, firmware);
    const QStringList expected{"-q",
                               "-q",
                               "-p",
                               "atmega328p",
                               "-c",
                               "stk500v1",
                               "-P",
                               "/dev/ttyUSB0",
                               "-b",
                               "115200",
                               "-D",
                               "-U",
                               "flash:w:" + firmware + ":i"};
    QCOMPARE(arguments, expected);
    // Only the write run follows the configured rate.
    QCOMPARE(vesk::readBackArguments("/dev/ttyUSB0", "x").at(9), QString("57600"));
}

QTEST_GUILESS_MAIN(TestFirmwareRules)
#include "tst_firmwarerules.moc"
