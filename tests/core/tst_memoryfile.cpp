// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/inputrules.h"
#include "protocol/memoryfile.h"

#include <QLocale>
#include <QTest>

using namespace vesk;

// Holds writeMemoryFile and readMemoryFile to each other, to fixed bytes and to fixed error texts.
// Nearly all cases grow from the snapshot in beacon(): it is changed and sent through write, read
// and write again, or written once and then altered as bytes by validFile(). The altered files
// must either still read or be refused with the exact message, so the values and line numbers
// expected below depend on what beacon() holds. The macro lets a MemorySnapshot be a column of a
// test table.
Q_DECLARE_METATYPE(MemorySnapshot)

namespace {

// Tone, speed, output mode and reverse are not set here and keep the defaults of MemorySnapshot,
// which writtenForm() expects as 800, 20, 1 and off. The replacements in the tables search for
// these values and for the texts below, so a change here has to be carried into them.
MemorySnapshot beacon()
{
    MemorySnapshot s;
    s.model = QStringLiteral("DA10");
    s.serial = QStringLiteral("50731");
    s.firmware = QStringLiteral("1.23");
    s.memories = {{{QStringLiteral("VVV DE QZ BEACON"), 30},
                   {QStringLiteral("CQ CQ TEST"), 60},
                   {QStringLiteral("QRV"), 120},
                   {QStringLiteral("TEST 73"), 300}}};
    return s;
}

// Index 0 is the entry the file calls "memory 1"; the other three stay as beacon() has them.
MemorySnapshot withFirst(const QString &text)
{
    MemorySnapshot s = beacon();
    s.memories[0].text = text;
    return s;
}

// Every one-byte character but the line ends, in runs of 60.
QString everyWireCharacter(int from)
{
    QString text;
    // A rejected code takes no place in the run, so a run can span more than 60 codes, or end
    // short of 60 at 0xFF. The limit matches the longest message the reader accepts; a 61st
    // character would be refused.
    for (int code = from; code <= 0xFF && text.size() < 60; ++code)
        if (isWireCharacter(QChar(char16_t(code))))
            text += QChar(char16_t(code));
    return text;
}

// The replacement changes every occurrence, which is how one call turns all line ends into CR LF.
// If the search text does not occur, the file comes back unchanged: a row in refused_data() then
// fails with "read", but one in editedFile_data() that expects the usual first text would pass
// without testing its edit.
QByteArray validFile(const QByteArray &replace = {}, const QByteArray &with = {})
{
    QByteArray file = writeMemoryFile(beacon());
    if (!replace.isEmpty())
        file.replace(replace, with);
    return file;
}

// Gives "read" for content that was accepted, so a file that should have been refused shows up as
// that word against the expected message.
QString readError(const QByteArray &content)
{
    const auto result = readMemoryFile(content);
    const auto *error = std::get_if<MemoryFileError>(&result);
    return error ? error->text() : QStringLiteral("read");
}

} // namespace

class TestMemoryFile : public QObject {
    Q_OBJECT
private slots:
    // German writes 12.5 as 12,5 and groups 10000 as 10.000. With it as the default locale, a
    // number that goes through that locale no longer matches the plain forms expected here.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void roundTrip_data();
    void roundTrip();
    void writtenForm();
    void editedFile_data();
    void editedFile();
    void refused_data();
    void refused();
};

void TestMemoryFile::roundTrip_data()
{
    QTest::addColumn<MemorySnapshot>("snapshot");

    QTest::newRow("plain") << beacon();
    QTest::newRow("blanks at both ends") << withFirst(QStringLiteral("   CQ   "));
    QTest::newRow("only blanks") << withFirst(QStringLiteral("  "));
    QTest::newRow("empty") << withFirst(QString());
    // The text contains a backslash followed by x41. The writer must escape that backslash, or the
    // reader would take the sequence for the letter A; the # inside the quotes must not start a
    // comment.
    QTest::newRow("quotes and backslashes") << withFirst(QStringLiteral("\"A\\B\" \\x41 #"));
    QTest::newRow("first 60 printable") << withFirst(everyWireCharacter(0));
    QTest::newRow("printable") << withFirst(everyWireCharacter(0x3C));
    QTest::newRow("high latin-1") << withFirst(everyWireCharacter(0x7A));
    QTest::newRow("top latin-1") << withFirst(everyWireCharacter(0xC4));
    MemorySnapshot params = beacon();
    params.tone = 750.5;
    params.speed = 12.5;
    params.outputMode = 5;
    params.reverse = true;
    // 65535 and 0 are the two ends of the accepted range; refused_data() tries 65536. Likewise
    // output mode 5 is the highest allowed.
    params.memories[3].repeat = 65535;
    params.memories[2].repeat = 1;
    params.memories[1].repeat = 0; // never repeats
    QTest::newRow("parameters at their edges") << params;
    MemorySnapshot identity = beacon();
    identity.model = QStringLiteral("QZ \"7\"");
    identity.serial.clear();
    QTest::newRow("identity with quotes, empty serial") << identity;
}

void TestMemoryFile::roundTrip()
{
    QFETCH(MemorySnapshot, snapshot);
    const QByteArray file = writeMemoryFile(snapshot);
    const auto read = readMemoryFile(file);
    // This check has to come before std::get, which throws when the variant holds the error
    // instead.
    QVERIFY2(std::holds_alternative<MemorySnapshot>(read), qPrintable(readError(file)));
    QCOMPARE(std::get<MemorySnapshot>(read), snapshot);
    QCOMPARE(writeMemoryFile(std::get<MemorySnapshot>(read)), file);
}

// Fixes the order of entries and the escaping. In the first text the quote and the backslash each
// gain a backslash, U+0001 becomes the four characters \x01, and U+00E4 is written unescaped as
// the UTF-8 bytes C3 A4. Only the writer is tested with this text, since the reader refuses
// control characters even when they are escaped.
void TestMemoryFile::writtenForm()
{
    MemorySnapshot s = withFirst(QStringLiteral(" A\"\\\x01\xe4 "));
    QCOMPARE(writeMemoryFile(s), QByteArray("VESK memory file 1\n"
                                            "model \"DA10\"\n"
                                            "serial \"50731\"\n"
                                            "firmware \"1.23\"\n"
                                            "tone 800\n"
                                            "speed 20\n"
                                            "output-mode 1\n"
                                            "reverse off\n"
                                            "memory 1 repeat 30 text \" A\\\"\\\\\\x01\xc3\xa4 \"\n"
                                            "memory 2 repeat 60 text \"CQ CQ TEST\"\n"
                                            "memory 3 repeat 120 text \"QRV\"\n"
                                            "memory 4 repeat 300 text \"TEST 73\"\n"));
}

// What a person may do to the file and still have it read.
void TestMemoryFile::editedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("firstText");

    QTest::newRow("CR LF line ends") << validFile("\n", "\r\n") << "VVV DE QZ BEACON";
    QTest::newRow("comments and blank lines")
        << validFile("tone", "# the beacon's tone\n\n   \ntone") << "VVV DE QZ BEACON";
    QTest::newRow("blanks around entries")
        << validFile("memory 1 repeat 30 text", "  memory   1 repeat\t30 text ")
        << "VVV DE QZ BEACON";
    // These four entries are optional, unlike the tone, whose absence refused_data() expects to be
    // an error.
    QTest::newRow("identity and speed left out")
        << validFile("model \"DA10\"\nserial \"50731\"\nfirmware \"1.23\"\n", "")
               .replace("speed 20\n", "")
        << "VVV DE QZ BEACON";
    // The number in the entry decides the slot, not its place in the file: "A" comes last but must
    // land in memories[0].
    QTest::newRow("memories in another order")
        << QByteArray("VESK memory file 1\ntone 800\noutput-mode 1\nreverse off\n"
                      "memory 4 repeat 1 text \"D\"\nmemory 3 repeat 1 text \"C\"\n"
                      "memory 2 repeat 1 text \"B\"\nmemory 1 repeat 1 text \"A\"\n")
        << "A";
    // 0x56 is the code of V, so the escape followed by VV reads as VVV.
    QTest::newRow("escape for a capital") << validFile("\"VVV", "\"\\x56VV") << "VVV DE QZ BEACON";
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + validFile() << "VVV DE QZ BEACON";
    QTest::newRow("byte-order mark and CR LF, as Notepad saves it")
        << "\xEF\xBB\xBF" + validFile("\"VVV DE QZ BEACON\"", "\"\xC3\xA4\"").replace("\n", "\r\n")
        << QString(QChar(0xE4));
}

void TestMemoryFile::editedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, firstText);
    const auto read = readMemoryFile(content);
    QVERIFY2(std::holds_alternative<MemorySnapshot>(read), qPrintable(readError(content)));
    QCOMPARE(std::get<MemorySnapshot>(read).memories[0].text, firstText);
}

// The line numbers follow the order of writing: 1 is the header, 2 to 4 the identity, 5 the tone,
// 6 the speed, 7 the output mode, 8 reverse, and 9 to 12 the memories. A missing entry and bad
// UTF-8 are reported without a line.
void TestMemoryFile::refused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty file") << QByteArray()
                                << "line 1: the first line must be \"VESK memory file 1\"";
    QTest::newRow("other version")
        << validFile("file 1", "file 2") << "line 1: the first line must be \"VESK memory file 1\"";
    // Both limits are exclusive, so 10000 itself is already refused.
    QTest::newRow("tone out of range")
        << validFile("tone 800", "tone 10000")
        << "line 5: tone frequency 10000 is out of range: it must be above 50 and below 10000 Hz";
    QTest::newRow("mode out of range")
        << validFile("output-mode 1", "output-mode 6")
        << "line 7: output mode 6 is out of range: it must be 1 to 5";
    QTest::newRow("reverse word") << validFile("reverse off", "reverse no")
                                  << "line 8: reverse \"no\" is not allowed: it must be on or off";
    QTest::newRow("repeat 65536") << validFile("repeat 60", "repeat 65536")
                                  << "line 10: repeat interval 65536 is out of range: it must be "
                                     "whole seconds from 0 (the memory never repeats) to 65535";
    QTest::newRow("memory 5") << validFile("memory 4", "memory 5")
                              << "line 12: memory 5 is out of range: it must be 1 to 4";
    QTest::newRow("memory twice") << validFile("memory 4", "memory 3")
                                  << "line 12: \"memory 3\" appears twice";
    QTest::newRow("memory missing")
        << validFile("memory 4 repeat 300 text \"TEST 73\"\n", "") << "\"memory 4\" is missing";
    QTest::newRow("tone missing") << validFile("tone 800\n", "") << "\"tone\" is missing";
    QTest::newRow("text too long") << validFile("\"QRV\"", "\"" + QByteArray(61, 'Q') + "\"")
                                   << "line 11: message \"" + QString(61, u'Q') +
                                          "\" has 61 characters: it must have at most 60";
    // The three bytes are valid UTF-8 for U+20AC, so the file decodes and the refusal comes from
    // the limit of U+00FF. Positions count from 1.
    QTest::newRow("character the wire cannot carry")
        << validFile("\"QRV\"", "\"QR\xe2\x82\xac\"")
        << QString::fromUtf8("line 11: message \"QR\xe2\x82\xac\" holds character U+20ac at "
                             "position 3, which the unit cannot carry: only one-byte characters "
                             "(U+0000 to U+00FF) other than control characters");
    // An escape does not get a character past the check: it is applied to the decoded text, while
    // the message shows the character in its escaped form.
    QTest::newRow("escaped line end")
        << validFile("\"QRV\"", "\"QR\\x0a\"")
        << "line 11: message \"QR\\x0a\" holds the control character U+000a at position 3, "
           "which the unit must not store or key: only printable characters (none below "
           "U+0020, nor U+007F to U+009F)";
    // Of two control characters, only the first is named.
    QTest::newRow("escaped NUL and escape")
        << validFile("\"QRV\"", "\"Q\\x00R\\x1bV\"")
        << "line 11: message \"Q\\x00R\\x1bV\" holds the control character U+0000 at "
           "position 2, which the unit must not store or key: only printable characters (none "
           "below U+0020, nor U+007F to U+009F)";
    QTest::newRow("escaped delete")
        << validFile("\"QRV\"", "\"QRV\\x7f\"")
        << "line 11: message \"QRV\\x7f\" holds the control character U+007f at position 4, "
           "which the unit must not store or key: only printable characters (none below "
           "U+0020, nor U+007F to U+009F)";
    QTest::newRow("escaped C1 control")
        << validFile("\"QRV\"", "\"Q\\x9bR\"")
        << "line 11: message \"Q\\x9bR\" holds the control character U+009b at position 2, "
           "which the unit must not store or key: only printable characters (none below "
           "U+0020, nor U+007F to U+009F)";
    QTest::newRow("open quote") << validFile("\"QRV\"", "\"QRV")
                                << "line 11: text without its closing quote";
    QTest::newRow("bad escape") << validFile("\"QRV\"", "\"Q\\n\"")
                                << "line 11: bad escape \\n (use \\\", \\\\ or \\xHH)";
    QTest::newRow("bad hex escape")
        << validFile("\"QRV\"", "\"Q\\xZZ\"") << "line 11: bad escape \\xZZ";
    QTest::newRow("unknown entry")
        << validFile("speed 20", "sped 20") << "line 6: unknown entry \"sped\"";
    QTest::newRow("memory without text")
        << validFile("memory 3 repeat 120 text \"QRV\"", "memory 3 repeat 120")
        << "line 11: a memory reads: memory N repeat SECONDS text \"TEXT\"";
    // E4 opens a three-byte UTF-8 sequence, and the quote after it cannot continue one.
    QTest::newRow("not UTF-8") << validFile("\"QRV\"", "\"QR\xe4\"")
                               << "the file is not UTF-8 text";
    QTest::newRow("not UTF-8 after a byte-order mark")
        << "\xEF\xBB\xBF" + validFile("\"QRV\"", "\"QR\xe4\"") << "the file is not UTF-8 text";
    // Only one mark is skipped; the second stays in front of the header, which then no longer
    // matches.
    QTest::newRow("byte-order mark twice")
        << "\xEF\xBB\xBF\xEF\xBB\xBF" + validFile()
        << "line 1: the first line must be \"VESK memory file 1\"";
}

void TestMemoryFile::refused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QCOMPARE(readError(content), error);
}

QTEST_APPLESS_MAIN(TestMemoryFile)
#include "tst_memoryfile.moc"
