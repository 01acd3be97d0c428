// SPDX-License-Identifier: GPL-3.0-or-later
// The real avrdude against the simulated unit's bootloader, as the console runs it.

#include "firmware/intelhex.h"
#include "qzsimprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr int Flash = 32768;

// A flash image unlike the built-in one, with no erased tail for avrdude to trim.
QByteArray testImage()
{
    QByteArray image(Flash, char(0));
    QRandomGenerator random(20261216);
    for (char &byte : image)
        byte = char(random.bounded(256));
    image[Flash - 1] = 0x42;
    return image;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The flash held in an Intel HEX file, erased bytes filled in up to the full size.
QByteArray readFlash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto image = vesk::parseIntelHex(file.readAll(), Flash);
    if (!image)
        return {};
    return image->data + QByteArray(Flash - image->data.size(), char(0xFF));
}

struct Run {
    int exitCode = -1;
    QByteArray output;
};

// Runs avrdude; one that has not ended after timeoutMs is killed and counts as failed (-1).
Run avrdude(const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStandardPaths::findExecutable("avrdude"), arguments);
    Run run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.output = "avrdude did not finish";
        return run;
    }
    run.output = process.readAll();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// The console's arguments for the read-back and write runs (the port as a path here); extra
// arguments go before the operation.
QStringList arguments(const QString &port, const QString &operation, const QString &baud = "57600",
                      const QString &programmer = "stk500v1", const QStringList &extra = {})
{
    return QStringList{"-q", "-q", "-p", "atmega328p", "-c", programmer,
                       "-P", port, "-b", baud,         "-D"} +
           extra + QStringList{"-U", operation};
}

QString readOperation(const QString &file)
{
    return "flash:r:" + file + ":i";
}

QString writeOperation(const QString &file)
{
    return "flash:w:" + file + ":i";
}

} // namespace

class TestAvrdude : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readBackHoldsTheFlash_data();
    void readBackHoldsTheFlash();
    void builtInImageReadsBack();
    void writtenFileVerifiesAndLands_data();
    void writtenFileVerifiesAndLands();
    void faultsMakeAvrdudeFail_data();
    void faultsMakeAvrdudeFail();
};

void TestAvrdude::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable("avrdude").isEmpty(), "avrdude is not installed");
}

void TestAvrdude::readBackHoldsTheFlash_data()
{
    QTest::addColumn<QString>("programmer");
    QTest::addColumn<QStringList>("simArguments");

    QTest::newRow("stk500v1, as the console reads back") << "stk500v1" << QStringList();
    // -c arduino waits about 550 ms before its first sync.
    QTest::newRow("arduino") << "arduino"
                             << QStringList{"--bootloader-ms", "1000", "--boot-ms", "1500"};
}

void TestAvrdude::readBackHoldsTheFlash()
{
    QFETCH(QString, programmer);
    QFETCH(QStringList, simArguments);
    QzSim sim;
    const QString imageFile = sim.filePath("image.hex");
    QVERIFY(writeFile(imageFile, vesk::toIntelHex(testImage())));
    // Paths with blanks, as beside a console installed under "Program Files".
    QVERIFY(QDir(sim.filePath("")).mkpath("my ports"));
    const QString link = sim.filePath("my ports/com3");
    const QString backup = sim.filePath("backup folder/82100123.bkp");
    QVERIFY(QDir(sim.filePath("")).mkpath("backup folder"));
    QVERIFY2(sim.start(simArguments + QStringList{"--link", link, "--flash", imageFile}),
             qPrintable(sim.error()));

    const Run run = avrdude(arguments(link, readOperation(backup), "57600", programmer));
    QVERIFY2(run.exitCode == 0, run.output.constData());
    QCOMPARE(readFlash(backup), testImage());
    // The read went through the bootloader at its rate; the application never spoke.
    QVERIFY(sim.events().size() >= 2);
    bool rateSeen = false;
    for (const QzSim::Record &event : sim.events())
        rateSeen = rateSeen || event.bytes == "line 57600 8N1";
    QVERIFY(rateSeen);
    QVERIFY(!sim.sent().contains("DA10"));
}

void TestAvrdude::builtInImageReadsBack()
{
    QzSim sim;
    const QString flashOut = sim.filePath("flash-out.hex");
    const QString backup = sim.filePath("backup.hex");
    QVERIFY2(sim.start({"--flash-out", flashOut}), qPrintable(sim.error()));
    const Run run = avrdude(arguments(sim.slavePath(), readOperation(backup)));
    QVERIFY2(run.exitCode == 0, run.output.constData());
    QCOMPARE(sim.stop(), 0);
    const QByteArray flash = readFlash(flashOut);
    QCOMPARE(flash.size(), Flash);
    QVERIFY(flash != QByteArray(Flash, char(0xFF))); // there is something to back up
    QCOMPARE(readFlash(backup), flash);
}

void TestAvrdude::writtenFileVerifiesAndLands_data()
{
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QStringList>("simArguments");

    QTest::newRow("57600") << "57600" << QStringList();
    QTest::newRow("115200 upload rate") << "115200" << QStringList{"--bootloader-baud", "115200"};
}

void TestAvrdude::writtenFileVerifiesAndLands()
{
    QFETCH(QString, baud);
    QFETCH(QStringList, simArguments);
    QzSim sim;
    const QString imageFile = sim.filePath("image.hex");
    const QString flashOut = sim.filePath("flash-out.hex");
    const QString firmware = sim.filePath("new firmware.bin");
    QVERIFY(writeFile(imageFile, vesk::toIntelHex(testImage())));
    // 300 bytes from 0x150: starts and ends inside pages, crosses page boundaries.
    QByteArray code(300, char(0));
    for (int i = 0; i < code.size(); ++i)
        code[i] = char(i ^ 0x5C);
    QByteArray text;
    {
        QByteArray placed(0x150, char(0xFF));
        placed += code;
        // Only the records that hold the new code, as a compiler would write them.
        const QList<QByteArray> lines = vesk::toIntelHex(placed).split('\n');
        for (const QByteArray &line : lines)
            if (!line.isEmpty() &&
                (line.mid(7, 2) != "00" || line.mid(3, 4).toInt(nullptr, 16) >= 0x150))
                text += line + '\n';
    }
    QVERIFY(text.endsWith(":00000001FF\n"));
    QVERIFY(writeFile(firmware, text));
    QVERIFY2(sim.start(simArguments + QStringList{"--flash", imageFile, "--flash-out", flashOut}),
             qPrintable(sim.error()));

    const Run run = avrdude(arguments(sim.slavePath(), writeOperation(firmware), baud));
    QVERIFY2(run.exitCode == 0, run.output.constData());
    QCOMPARE(sim.stop(), 0);
    const QByteArray flash = readFlash(flashOut);
    // The new code in place, every other byte as it was (no erase: -D), even in the pages the
    // code only partly fills.
    QCOMPARE(flash.mid(0x150, code.size()), code);
    QCOMPARE(flash.left(0x150), testImage().left(0x150));
    QCOMPARE(flash.mid(0x150 + code.size()), testImage().mid(0x150 + code.size()));
}

void TestAvrdude::faultsMakeAvrdudeFail_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("timeoutMs");

    QTest::newRow("no bootloader") << QStringList{"--no-bootloader"} << false << "57600" << 60000;
    QTest::newRow("wrong signature")
        << QStringList{"--wrong-signature"} << false << "57600" << 60000;
    QTest::newRow("dropped page writes")
        << QStringList{"--drop-writes"} << true << "57600" << 60000;
    // avrdude does not end when the port hangs up under it: it reads end-of-file for ever.
    QTest::newRow("unplugged while reading")
        << QStringList{"--unplug-after", "400"} << false << "57600" << 3000;
    QTest::newRow("wrong rate") << QStringList() << false << "115200" << 60000;
}

void TestAvrdude::faultsMakeAvrdudeFail()
{
    QFETCH(QStringList, simArguments);
    QFETCH(bool, write);
    QFETCH(QString, baud);
    QFETCH(int, timeoutMs);
    QzSim sim;
    const QString imageFile = sim.filePath("image.hex");
    const QString flashOut = sim.filePath("flash-out.hex");
    const QString firmware = sim.filePath("firmware.hex");
    const QString backup = sim.filePath("backup.hex");
    QVERIFY(writeFile(imageFile, vesk::toIntelHex(testImage())));
    QVERIFY(writeFile(firmware, vesk::toIntelHex(QByteArray(512, 'F'))));
    QVERIFY2(sim.start(simArguments + QStringList{"--flash", imageFile, "--flash-out", flashOut}),
             qPrintable(sim.error()));

    // Two sync attempts instead of ten keep a unit that never answers quick to give up on.
    const QString operation = write ? writeOperation(firmware) : readOperation(backup);
    const Run run = avrdude(
        arguments(sim.slavePath(), operation, baud, "stk500v1", {"-x", "attempts=2"}), timeoutMs);
    QVERIFY2(run.exitCode != 0, run.output.constData());
    QVERIFY(!QFile::exists(backup)); // a failed read-back leaves no backup behind
    QCOMPARE(sim.stop(), 0);
    if (QFile::exists(flashOut))
        QCOMPARE(readFlash(flashOut), testImage()); // and no fault changed the flash
}

QTEST_GUILESS_MAIN(TestAvrdude)
#include "tst_avrdude.moc"
