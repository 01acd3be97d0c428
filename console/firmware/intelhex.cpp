// SPDX-License-Identifier: GPL-3.0-or-later
#include "intelhex.h"

#include <algorithm>
#include <array>

namespace vesk {

namespace {

enum RecordType : quint8 {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,
    StartSegmentAddress = 0x03,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

// The longest record: 255 data bytes and the count, address, type and checksum around them.
constexpr int MaxRecordBytes = 255 + 5;

// One record read from a line. Its payload points into the bytes the line was decoded into.
struct Record {
    quint8 type = 0;
    quint16 offset = 0;
    QByteArrayView payload;
};

// The value of each character as a hex digit, -1 for a character that is none. A table, as a
// file is read by the thousand characters.
constexpr std::array<qint8, 256> HexValues = [] {
    std::array<qint8, 256> values{};
    values.fill(-1);
    for (int digit = 0; digit < 10; ++digit)
        values['0' + digit] = qint8(digit);
    for (int digit = 0; digit < 6; ++digit)
        values['a' + digit] = values['A' + digit] = qint8(10 + digit);
    return values;
}();

bool isHexDigit(char c)
{
    return HexValues[quint8(c)] >= 0;
}

// The byte written by the two hex digits at at.
quint8 hexByte(QByteArrayView digits, qsizetype at)
{
    return quint8(HexValues[quint8(digits[at])] << 4 | HexValues[quint8(digits[at + 1])]);
}

// Checks one line (without its line end and the blanks around it) and splits it into its
// fields, decoding it into bytes. It allocates nothing: a file is read by the thousand lines.
std::optional<Record> parseRecord(QByteArrayView line, std::array<char, MaxRecordBytes> &bytes,
                                  QString &reason)
{
    if (!line.startsWith(':')) {
        reason = QStringLiteral("the line does not start with \":\"");
        return std::nullopt;
    }
    const QByteArrayView digits = line.sliced(1);
    if (!std::all_of(digits.begin(), digits.end(), isHexDigit)) {
        reason = QStringLiteral("the line holds a character that is not a hex digit");
        return std::nullopt;
    }
    if (digits.size() % 2 != 0 || digits.size() < 10) {
        reason = QStringLiteral("the line is too short or has an odd number of hex digits");
        return std::nullopt;
    }
    const int length = hexByte(digits, 0);
    if (digits.size() != 2 * (length + 5)) {
        reason = QStringLiteral("the byte count %1 does not match the line's length").arg(length);
        return std::nullopt;
    }
    quint8 sum = 0;
    for (qsizetype i = 0; i < length + 5; ++i) {
        const quint8 byte = hexByte(digits, 2 * i);
        bytes[i] = char(byte);
        sum += byte;
    }
    if (sum != 0) {
        reason = QStringLiteral("the checksum is wrong");
        return std::nullopt;
    }
    return Record{quint8(bytes[3]), quint16(quint8(bytes[1]) << 8 | quint8(bytes[2])),
                  QByteArrayView(bytes.data() + 4, length)};
}

bool payloadSizeFits(const Record &record, QString &reason)
{
    int expected = -1;
    switch (record.type) {
    case Data:
        return true;
    case EndOfFile:
        expected = 0;
        break;
    case ExtendedSegmentAddress:
    case ExtendedLinearAddress:
        expected = 2;
        break;
    case StartSegmentAddress:
    case StartLinearAddress:
        expected = 4;
        break;
    default:
        reason = QStringLiteral("unknown record type %1").arg(record.type, 2, 16, QLatin1Char('0'));
        return false;
    }
    if (record.payload.size() != expected) {
        reason = QStringLiteral("a record of type %1 must carry %2 bytes")
                     .arg(record.type, 2, 16, QLatin1Char('0'))
                     .arg(expected);
        return false;
    }
    return true;
}

quint32 word(QByteArrayView payload)
{
    return quint32(quint8(payload.at(0))) << 8 | quint8(payload.at(1));
}

// Puts payload into the image at start, or says why it does not fit into maxSize bytes. A record
// without data writes nothing and leaves the image as it is: avrdude writes no byte for it
// either, so it must not grow the image.
bool place(HexImage &image, quint64 start, QByteArrayView payload, int maxSize, QString &reason)
{
    const quint64 end = start + quint64(payload.size());
    if (end > quint64(qMax(maxSize, 0))) {
        reason = QStringLiteral("data at address 0x%1 lies beyond the %2 bytes of memory")
                     .arg(QString::number(start, 16).toUpper())
                     .arg(maxSize);
        return false;
    }
    if (payload.isEmpty())
        return true;
    if (end > quint64(image.data.size())) {
        image.data.resize(qsizetype(end), char(0xFF));
        image.written.resize(qsizetype(end), char(0));
    }
    std::copy(payload.begin(), payload.end(), image.data.begin() + qsizetype(start));
    std::fill(image.written.begin() + qsizetype(start), image.written.begin() + qsizetype(end),
              char(1));
    return true;
}

// Appends one record line, its checksum computed.
void appendRecord(QByteArray &text, quint8 type, quint16 offset, QByteArrayView payload)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    quint8 sum = 0;
    const auto put = [&](quint8 byte) {
        text += Digits[byte >> 4];
        text += Digits[byte & 0xF];
        sum += byte;
    };
    text += ':';
    put(quint8(payload.size()));
    put(quint8(offset >> 8));
    put(quint8(offset & 0xFF));
    put(type);
    for (char byte : payload)
        put(quint8(byte));
    put(quint8(-sum));
    text += '\n';
}

} // namespace

std::optional<HexImage> parseIntelHex(const QByteArray &text, int maxSize, HexError *error)
{
    const auto fail = [error](int line, const QString &reason) {
        if (error)
            *error = HexError{line, reason};
        return std::nullopt;
    };

    HexImage image;
    quint32 base = 0;
    std::array<char, MaxRecordBytes> bytes;
    const QByteArrayView all(text);
    int lineNumber = 0;
    for (qsizetype from = 0; from <= all.size();) {
        ++lineNumber;
        qsizetype to = all.indexOf('\n', from);
        if (to < 0)
            to = all.size();
        const QByteArrayView line = all.sliced(from, to - from).trimmed();
        from = to + 1;
        if (line.isEmpty())
            continue;
        QString reason;
        const auto record = parseRecord(line, bytes, reason);
        if (!record || !payloadSizeFits(*record, reason))
            return fail(lineNumber, reason);
        switch (record->type) {
        case EndOfFile:
            return image;
        case ExtendedSegmentAddress:
            base = word(record->payload) << 4;
            break;
        case ExtendedLinearAddress:
            base = word(record->payload) << 16;
            break;
        case Data:
            if (!place(image, quint64(base) + record->offset, record->payload, maxSize, reason))
                return fail(lineNumber, reason);
            break;
        default: // start addresses mean nothing to a flash image
            break;
        }
    }
    return fail(0, QStringLiteral("the file has no end-of-file record"));
}

QByteArray toIntelHex(const QByteArray &data)
{
    // 16 data bytes a line of 44 characters, an address line every 64 KiB, the end record.
    QByteArray text;
    text.reserve((data.size() / 16 + 1) * 44 + (data.size() >> 16) * 16 + 12);
    for (qsizetype at = 0; at < data.size(); at += 16) {
        const quint32 address = quint32(at);
        if (at > 0 && (address & 0xFFFF) == 0) {
            const char upper[] = {char(address >> 24), char((address >> 16) & 0xFF)};
            appendRecord(text, ExtendedLinearAddress, 0, QByteArrayView(upper, 2));
        }
        // Records start at multiples of 16, so none runs past a 64 KiB boundary.
        appendRecord(text, Data, quint16(address & 0xFFFF),
                     QByteArrayView(data).sliced(at, qMin<qsizetype>(16, data.size() - at)));
    }
    appendRecord(text, EndOfFile, 0, {});
    return text;
}

} // namespace vesk
