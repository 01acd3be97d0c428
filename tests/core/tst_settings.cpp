// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/settings.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;

namespace {

// A read-only device of any length that makes its bytes on demand and counts what was asked
// of it; it can also fail once a given number of bytes has been delivered.
class GeneratedDevice : public QIODevice {
public:
    // The bytes are head first, then filler up to length in total; a failAt below zero means the
    // device does not fail.
    GeneratedDevice(QByteArray head, char filler, qint64 length, qint64 failAt = -1)
        : m_head(std::move(head)), m_filler(filler), m_length(length), m_failAt(failAt)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // Counts what QIODevice fetched, including bytes read ahead into its buffer that the reader
    // may not have used.
    qint64 delivered() const { return m_position; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Checked only on entry: a call that begins below failAt may deliver bytes past it, and it
        // is the next call that fails.
        if (m_failAt >= 0 && m_position >= m_failAt)
            return -1;
        qint64 count = 0;
        while (count < maxSize && m_position < m_length) {
            data[count++] = m_position < m_head.size() ? m_head[m_position] : m_filler;
            ++m_position;
        }
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_head;
    char m_filler;
    qint64 m_length;
    qint64 m_failAt;
    qint64 m_position = 0;
};

const QByteArray Skip = "PORT=COM:"; // the nine characters line 1 starts with
const Settings Defaults{2, 57600};

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void content_data();
    void content();
    void missingOrUnreadableFile();
    void fileBesideTheProgram();
    void stopsReadingOnceTheBaudRateIsComplete();
    void hugeFileWithoutLineEndsGivesDefaults();
    void readErrorGivesDefaults();
};

void TestSettings::content_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("baud");

    const QByteArray middle = "a\r\nb\r\nc\r\n";
    QTest::newRow("example") << Skip + "4\r\n" + middle + "19200\r\n" << 4 << 19200;
    QTest::newRow("blanks before the port") << Skip + "   7\r\n" + middle + "1" << 7 << 1;
    QTest::newRow("nine characters of anything")
        << QByteArray("\x01\xff 9 9 9 ") + "3\r\n" + middle + "1" << 3 << 1;
    QTest::newRow("line 1 shorter than ten") << "COM5\r\n" + middle + "9600" << 0 << 9600;
    QTest::newRow("negative port fits") << Skip + "-3\r\n" + middle + "1" << -3 << 1;
    QTest::newRow("port half to even") << Skip + "4.5\r\n" + middle + "1" << 4 << 1;
    QTest::newRow("port past 16 bits") << Skip + "32768\r\n" + middle + "19200" << 2 << 57600;
    // The range is checked after rounding: the tie at 32767.5 goes to the even 32768, one past the
    // 16-bit limit of 32767.
    QTest::newRow("port rounds past 16 bits") << Skip + "32767.5\r\n" + middle + "1" << 2 << 57600;
    QTest::newRow("port too large for a double") << Skip + "9e999\r\n" + middle + "1" << 2 << 57600;
    // The 1 and 49 blanks fill the 50 characters, so the 2 is dropped. One blank fewer, in the
    // next row, makes the 2 the fiftieth character, and since blanks inside the number are skipped
    // the result is 12.
    QTest::newRow("port text cut at 50 characters")
        << Skip + "1" + QByteArray(49, ' ') + "2\r\n" + middle + "1" << 1 << 1;
    QTest::newRow("port text within 50 characters")
        << Skip + "1" + QByteArray(48, ' ') + "2\r\n" + middle + "1" << 12 << 1;
    // Only CR ends a line here: abc, LF and defgh make up the nine characters, and the port text
    // is LF and 3, with the LF skipped as a blank.
    QTest::newRow("lone LF is part of line 1")
        << QByteArray("abc\ndefgh\n3\r") + "x\rx\rx\r" + "4800\r" << 3 << 4800;
    QTest::newRow("LF-only line ends make one line") << Skip + "3\n" + "a\nb\nc\n" + "4800\n"
                                                     << 2 << 57600;
    QTest::newRow("CR-only line ends") << Skip + "6\r" + "a\rb\rc\r" + "1200\r" << 6 << 1200;
    QTest::newRow("fifth line ends at end of file")
        << Skip + "4\r\n" + middle + "115200" << 4 << 115200;
    QTest::newRow("text after the baud rate") << Skip + "4\r\n" + middle + "57600 baud\r\n"
                                              << 4 << 57600;
    QTest::newRow("baud half to even") << Skip + "4\r\n" + middle + "57600.5\r\n" << 4 << 57600;
    QTest::newRow("baud with exponent") << Skip + "4\r\n" + middle + "1e3\r\n" << 4 << 1000;
    QTest::newRow("empty fifth line") << Skip + "4\r\n" + middle + "\r\n" << 4 << 0;
    QTest::newRow("fifth line not a number") << Skip + "4\r\n" + middle + "fast\r\n" << 4 << 0;
    QTest::newRow("fifth line is a lone LF") << Skip + "4\r\n" + middle + "\n" << 4 << 0;
    QTest::newRow("further lines ignored")
        << Skip + "4\r\n" + middle + "19200\r\n9999\r\n\xff\x00garbage" << 4 << 19200;
    QTest::newRow("baud past 32 bits") << Skip + "4\r\n" + middle + "2147483648\r\n" << 2 << 57600;
    QTest::newRow("baud at 32-bit limit") << Skip + "4\r\n" + middle + "2147483647\r\n"
                                          << 4 << 2147483647;
    QTest::newRow("four lines") << Skip + "4\r\n" + "a\r\nb\r\nc" << 2 << 57600;
    QTest::newRow("ends after fourth line end") << Skip + "4\r\n" + middle << 2 << 57600;
    QTest::newRow("ends after fourth line's CR") << Skip + "4\r\na\r\nb\r\nc\r" << 2 << 57600;
    QTest::newRow("empty file") << QByteArray() << 2 << 57600;
    // The explicit length of 20 (9 + 8 + 3) is needed because QByteArray would otherwise stop at
    // the first NUL.
    QTest::newRow("NUL bytes are ordinary characters") << QByteArray("\0\0\0\0\0\0\0\0\0"
                                                                     "8\r\0\r\0\r\0\r"
                                                                     "300",
                                                                     20)
                                                       << 8 << 300;
}

void TestSettings::content()
{
    QFETCH(QByteArray, content);
    QFETCH(int, port);
    QFETCH(int, baud);
    const Settings settings = readSettings(content);
    QCOMPARE(settings.comPort, port);
    QCOMPARE(settings.uploadBaud, baud);
}

void TestSettings::missingOrUnreadableFile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QCOMPARE(readSettingsFile(folder.filePath(SettingsFileName)), Defaults);
    // A folder of that name exists but cannot be opened as a file, which is the unreadable case.
    QVERIFY(QDir(folder.path()).mkdir(SettingsFileName));
    QCOMPARE(readSettingsFile(folder.filePath(SettingsFileName)), Defaults);
}

void TestSettings::fileBesideTheProgram()
{
    QTemporaryDir folder;
    QFile file(folder.filePath(SettingsFileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Skip + "11\r\n\r\n\r\n\r\n38400\r\n");
    // Closing writes out what QFile has buffered, so the read below sees the whole text.
    file.close();
    QCOMPARE(readSettingsFile(file.fileName()), (Settings{11, 38400}));
}

void TestSettings::stopsReadingOnceTheBaudRateIsComplete()
{
    // Five lines, then an endless stream: the reading must end right after line 5's number.
    GeneratedDevice device(Skip + "4\r\na\r\nb\r\nc\r\n57600 ", 'x', qint64(1) << 50);
    QCOMPARE(readSettings(device), (Settings{4, 57600}));
    // The limit leaves room for read-ahead past the number, yet is far below the 2^50 bytes of the
    // stream.
    QVERIFY2(device.delivered() < 1'000'000, qPrintable(QString::number(device.delivered())));
}

void TestSettings::hugeFileWithoutLineEndsGivesDefaults()
{
    GeneratedDevice digits(Skip, '7', 16'000'000);
    QCOMPARE(readSettings(digits), Defaults);
    QCOMPARE(digits.delivered(), 16'000'000);
}

void TestSettings::readErrorGivesDefaults()
{
    // Line 1 has been taken when the device fails; nothing of it may be kept.
    GeneratedDevice device(Skip + "4\r\na\r\nb\r\nc\r\n1200", '0', 1'000'000, 12);
    QCOMPARE(readSettings(device), Defaults);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
