// SPDX-License-Identifier: GPL-3.0-or-later
// The avrdude.exe that is delivered beside vesk.exe, under Wine, with the console's own
// arguments, against the simulated unit's bootloader on COM2: Wine's serial layer carries the
// programmer's traffic, the backup is the unit's flash byte for byte and a written image lands.
#include "firmware/firmwarerules.h"
#include "firmware/intelhex.h"
#include "hexfixture.h"
#include "qzsimprocess.h"
#include "wineprefix.h"

#include <QTest>

using namespace vesk;
using namespace vesk::test;

namespace {

// Bytes in a full flash image, 32768: the size given to the parser and the length of the former
// contents, so a backup is compared over the whole flash.
constexpr int Flash = 32 * 1024;

// A file that does not parse gives an empty array, which cannot equal the non-empty expected data,
// so the comparison fails.
QByteArray flashOf(const QString &hexPath)
{
    const std::optional<HexImage> image = parseIntelHex(readFile(hexPath), Flash);
    return image ? image->data : QByteArray();
}

} // namespace

class TestWineAvrdude : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void programmerRunsThroughWinesComPort_data();
    void programmerRunsThroughWinesComPort();

private:
    // Shared by all rows; each row starts its own unit and links COM2 to it anew.
    WinePrefix m_wine;
};

void TestWineAvrdude::initTestCase()
{
    QVERIFY2(m_wine.create(), qPrintable(m_wine.error()));
    QVERIFY(QFile::exists(VESK_WINDOWS_STAGE "/avrdude.exe"));
}

void TestWineAvrdude::programmerRunsThroughWinesComPort_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("baud");
    // The read-back arguments take no rate, so here baud reaches only the simulated bootloader.
    QTest::newRow("backup of the flash") << false << 57600;
    QTest::newRow("new firmware written") << true << 57600;
    QTest::newRow("new firmware at another rate") << true << 115200;
}

void TestWineAvrdude::programmerRunsThroughWinesComPort()
{
    QFETCH(bool, write);
    QFETCH(int, baud);
    const QByteArray former = pattern(Flash, 1);
    const QByteArray firmware = pattern(3000, 2);
    QzSim sim;
    QVERIFY(writeFile(sim.filePath("former.hex"), toIntelHex(former)));
    QVERIFY(writeFile(sim.filePath("firmware.hex"), toIntelHex(firmware)));
    QVERIFY2(
        sim.start({"--flash", sim.filePath("former.hex"), "--flash-out", sim.filePath("after.hex"),
                   "--bootloader-baud", QString::number(baud), "--bootloader-ms", "5000"}),
        qPrintable(sim.error()));
    // Comes after the start, once the unit's port path can be linked; the number matches the COM2
    // given to avrdude.
    QVERIFY(m_wine.linkComPort(2, sim.slavePath()));

    const QString port = QStringLiteral("COM2");
    const QStringList arguments =
        write ? writeArguments(port, baud, WinePrefix::windowsPath(sim.filePath("firmware.hex")))
              : readBackArguments(port, WinePrefix::windowsPath(sim.filePath("backup.hex")));
    const WineRun run = m_wine.run(VESK_WINDOWS_STAGE "/avrdude.exe", arguments);
    QVERIFY2(run.code == 0, qPrintable(run.describe()));
    // The unit has to end before after.hex is read below.
    QCOMPARE(sim.stop(), 0);

    if (write) {
        // The image covers only the first 3000 of 32768 bytes; what follows is not compared.
        QCOMPARE(flashOf(sim.filePath("after.hex")).left(firmware.size()), firmware);
    } else {
        QCOMPARE(flashOf(sim.filePath("backup.hex")), former);
        // Reading must leave the flash as it was.
        QCOMPARE(flashOf(sim.filePath("after.hex")), former);
    }
}

QTEST_GUILESS_MAIN(TestWineAvrdude)
#include "tst_wine_avrdude.moc"
