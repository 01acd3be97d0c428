// SPDX-License-Identifier: GPL-3.0-or-later
// Intel HEX as avrdude reads and writes it for the flash: reading, its faults, and writing.

#include "firmware/intelhex.h"

#include <QTest>

using vesk::HexError;
using vesk::HexImage;
using vesk::parseIntelHex;
using vesk::toIntelHex;

namespace {

// Checks parseIntelHex() and toIntelHex() against each other and against hand-made records. The
// reading rows compare the image with both its parts, the bytes and the map that marks with 1
// those a record gave; the fault rows compare the line and a piece of the reason. The writing
// tests then read the output back, so they rest on a working parser. record() builds lines with a
// right checksum, so that a row fails only for the fault it is about.
constexpr int Flash = 32768;

// A record line with its checksum computed, for building fixtures that are valid on purpose.
QByteArray record(quint8 type, quint16 offset, const QByteArray &payload)
{
    QByteArray bytes;
    bytes += char(payload.size());
    bytes += char(offset >> 8);
    bytes += char(offset);
    bytes += char(type);
    bytes += payload;
    // The checksum is the two's complement of the sum, so all bytes of a record add up to 0 modulo
    // 256. For 03 00 00 00 01 02 0F the sum is 0x15 and the checksum 0xEB.
    quint8 sum = 0;
    for (char b : bytes)
        sum += quint8(b);
    return ':' + (bytes + char(quint8(-sum))).toHex().toUpper() + '\n';
}

const QByteArray End = ":00000001FF\n";

} // namespace

class TestIntelHex : public QObject {
    Q_OBJECT

private slots:
    void readsImages_data();
    void readsImages();
    void reportsFaults_data();
    void reportsFaults();
    void writesWhatItReads_data();
    void writesWhatItReads();
    void writesExtendedAddressesPast64K();
};

void TestIntelHex::readsImages_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("one record") << QByteArray(":0300000001020FEB\n:00000001FF\n")
                                << QByteArray("\x01\x02\x0F", 3) << QByteArray(3, 1);
    QTest::newRow("CR LF, lower case, blank lines and blanks around")
        << QByteArray("  :0300000001020feb \r\n\r\n:00000001ff\r\n")
        << QByteArray("\x01\x02\x0F", 3) << QByteArray(3, 1);
    // Unwritten bytes read as FF, as in erased flash, and have 0 in the map. The literal is split
    // before the B because B is a hex digit and would be taken into the \xFF escape.
    QTest::newRow("gap stays erased and unwritten") << record(0, 0, "A") + record(0, 3, "B") + End
                                                    << QByteArray("A\xFF\xFF"
                                                                  "B")
                                                    << QByteArray("\x01\x00\x00\x01", 4);
    // C lands on the B at address 1: the later record wins and no error is raised.
    QTest::newRow("later record overwrites")
        << record(0, 0, "AB") + record(0, 1, "C") + End << QByteArray("AC") << QByteArray(2, 1);
    // The segment value counts in steps of 16 bytes: 0x0010 is 0x100, and with the offset 2 the Z
    // lands at 0x102. The explicit length 2 is needed because the first byte is zero and would end
    // the string.
    QTest::newRow("segment address")
        << record(2, 0, QByteArray("\x00\x10", 2)) + record(0, 2, "Z") + End
        << QByteArray(0x100, char(0xFF)) + "\xFF\xFFZ" << QByteArray(0x102, 0) + "\x01";
    // Types 3 and 5 give a program's start address and place no data.
    QTest::newRow("start addresses ignored")
        << record(3, 0, QByteArray(4, 0)) + record(5, 0, QByteArray(4, 0)) + record(0, 0, "Q") + End
        << QByteArray("Q") << QByteArray(1, 1);
    QTest::newRow("nothing after the end record is read") << record(0, 0, "A") + End + "garbage\n"
                                                          << QByteArray("A") << QByteArray(1, 1);
    QTest::newRow("only an end record") << End << QByteArray() << QByteArray();
    QTest::newRow("last byte of the memory")
        << record(0, Flash - 1, "Z") + End << QByteArray(Flash - 1, char(0xFF)) + "Z"
        << QByteArray(Flash - 1, 0) + "\x01";
    // A record without data writes nothing, as avrdude writes nothing for it: the image must
    // not grow to an address whose byte no record gave.
    QTest::newRow("no data, first record")
        << QByteArray(":00030200FB\n") + End << QByteArray() << QByteArray();
    QTest::newRow("no data past the last byte written")
        << record(0, 0, "A") + record(0, 0x302, {}) + End << QByteArray("A") << QByteArray(1, 1);
    // An empty record at 0x8000, just behind the last byte, is accepted; one that lies further out
    // is a fault, as the 0x9000 row of reportsFaults_data() shows.
    QTest::newRow("no data at the end of the memory")
        << record(0, 0, "A") + record(0, Flash, {}) + End << QByteArray("A") << QByteArray(1, 1);
}

void TestIntelHex::readsImages()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, written);
    HexError error;
    const auto image = parseIntelHex(text, Flash, &error);
    // The reason is printed on failure, so a refused row tells why.
    QVERIFY2(image, qPrintable(error.reason));
    QCOMPARE(image->data, data);
    QCOMPARE(image->written, written);
}

void TestIntelHex::reportsFaults_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no colon") << QByteArray("0300000001020FEB\n") + End << 1
                              << QString("does not start");
    QTest::newRow("not hex") << QByteArray(":0300000001020GEB\n") + End << 1
                             << QString("not a hex digit");
    QTest::newRow("odd digits") << QByteArray(":0300000001020FE\n") + End << 1
                                << QString("odd number");
    // Four bytes, while even a record without data needs five: count, two of address, type and
    // checksum.
    QTest::newRow("too short") << QByteArray(":00000001\n") << 1 << QString("too short");
    // EA is the right checksum for a count of 4, so the missing fourth byte is the only fault.
    QTest::newRow("count does not match")
        << QByteArray(":0400000001020FEA\n") + End << 1 << QString("byte count");
    QTest::newRow("bad checksum") << record(0, 0, "A") + ":0300000001020FEC\n" + End << 2
                                  << QString("checksum");
    QTest::newRow("unknown type") << record(6, 0, "A") + End << 1 << QString("record type 06");
    QTest::newRow("extended address of 3 bytes")
        << record(4, 0, QByteArray(3, 0)) + End << 1 << QString("must carry 2 bytes");
    QTest::newRow("end record with data")
        << record(1, 0, "A") << 1 << QString("must carry 0 bytes");
    QTest::newRow("no end record") << record(0, 0, "A") << 0 << QString("no end-of-file record");
    QTest::newRow("empty file") << QByteArray() << 0 << QString("no end-of-file record");
    QTest::newRow("past the memory") << record(0, 0, "A") + record(0, Flash, "B") + End << 2
                                     << QString("address 0x8000 lies beyond the 32768 bytes");
    // A starts on the last valid byte and B runs over. The address reported is the start of the
    // record, 0x7FFF, not that of the first byte outside.
    QTest::newRow("running past the memory")
        << record(0, Flash - 1, "AB") + End << 1 << QString("address 0x7FFF lies beyond");
    QTest::newRow("extended address past the memory")
        << record(4, 0, QByteArray("\x00\x01", 2)) + record(0, 0, "A") + End << 2
        << QString("address 0x10000");
    QTest::newRow("no data past the memory")
        << QByteArray(":0090000070\n") + End << 1 << QString("address 0x9000 lies beyond");
}

void TestIntelHex::reportsFaults()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, reason);
    HexError error;
    QVERIFY(!parseIntelHex(text, Flash, &error));
    QCOMPARE(error.line, line);
    QVERIFY2(error.reason.contains(reason), qPrintable(error.reason));
    QVERIFY(!parseIntelHex(text, Flash)); // the error is optional
}

void TestIntelHex::writesWhatItReads_data()
{
    QTest::addColumn<QByteArray>("data");

    QByteArray flash(Flash, char(0));
    // i * 7 repeats every 256 bytes; adding i / 251 makes each repetition differ, so a block
    // written to the wrong place would not compare equal.
    for (int i = 0; i < Flash; ++i)
        flash[i] = char((i * 7 + i / 251) & 0xFF);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    // 37 bytes make two full records of 16 and a last one of 5.
    QTest::newRow("not a multiple of 16") << flash.left(37);
    QTest::newRow("full flash") << flash;
}

void TestIntelHex::writesWhatItReads()
{
    QFETCH(QByteArray, data);
    const QByteArray text = toIntelHex(data);
    QVERIFY(text.endsWith(End));
    // The last line end is trimmed so that split() yields no empty line. A record has a colon and
    // two digits for each of 5 framing bytes and at most 16 data bytes, 43 characters in all.
    for (const QByteArray &line : text.trimmed().split('\n'))
        QVERIFY(line.size() <= 1 + 2 * (5 + 16));
    HexError error;
    const auto image = parseIntelHex(text, Flash, &error);
    QVERIFY2(image, qPrintable(error.reason));
    QCOMPARE(image->data, data);
    // All bytes must be marked as written, so the writer may not skip bytes of FF, which would
    // read back the same in the data but leave gaps in the map.
    QCOMPARE(image->written, QByteArray(data.size(), 1));
}

void TestIntelHex::writesExtendedAddressesPast64K()
{
    // 16 bytes past 64K, just one record beyond what a 16-bit offset can reach.
    QByteArray data(0x10010, char(0xA5));
    data[0x10000] = 'X';
    const QByteArray text = toIntelHex(data);
    // The upper half of the address, 0x0001, goes into a record of type 4, after which the offsets
    // start at 0 again. The X marks the first byte behind the boundary.
    QVERIFY(text.contains(record(4, 0, QByteArray("\x00\x01", 2))));
    QVERIFY(text.contains(record(0, 0, "X" + QByteArray(15, char(0xA5)))));
    // The limit is the size of the data here, as the image would not fit into Flash.
    const auto image = parseIntelHex(text, data.size());
    QVERIFY(image);
    QCOMPARE(image->data, data);
}

QTEST_GUILESS_MAIN(TestIntelHex)
#include "tst_intelhex.moc"
