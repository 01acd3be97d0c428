#include "intelhex.h"

#include <QList>

#include <algorithm>
#include <cctype>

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

struct Record {
    quint8 type = 0;
    quint16 offset = 0;
    QByteArray payload;
};

// Checks one line (without its line end) and splits it into its fields.
std::optional<Record> parseRecord(QByteArrayView line, QString &reason)
{
    if (!line.startsWith(':')) {
        reason = QStringLiteral("the line does not start with \":\"");
        return std::nullopt;
    }
    const QByteArrayView digits = line.sliced(1);
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            reason = QStringLiteral("the line holds a character that is not a hex digit");
            return std::nullopt;
        }
    }
    if (digits.size() % 2 != 0 || digits.size() < 10) {
        reason = QStringLiteral("the line is too short or has an odd number of hex digits");
        return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromHex(digits.toByteArray());
    const int length = quint8(bytes.at(0));
    if (bytes.size() != length + 5) {
        reason = QStringLiteral("the byte count %1 does not match the line's length").arg(length);
        return std::nullopt;
    }
    quint8 sum = 0;
    for (char b : bytes)
        sum += quint8(b);
    if (sum != 0) {
        reason = QStringLiteral("the checksum is wrong");
        return std::nullopt;
    }
    return Record{quint8(bytes.at(3)), quint16(quint8(bytes.at(1)) << 8 | quint8(bytes.at(2))),
                  bytes.sliced(4, length)};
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

quint32 word(const QByteArray &payload)
{
    return quint32(quint8(payload.at(0))) << 8 | quint8(payload.at(1));
}

// Puts payload into the image at start. A record without data writes nothing and leaves the
// image as it is: avrdude writes no byte for it either, so it must not grow the image.
void write(HexImage &image, qsizetype start, const QByteArray &payload)
{
    if (payload.isEmpty())
        return;
    const qsizetype end = start + payload.size();
    if (end > image.data.size()) {
        image.data.resize(end, char(0xFF));
        image.written.resize(end, char(0));
    }
    std::copy(payload.cbegin(), payload.cend(), image.data.begin() + start);
    std::fill(image.written.begin() + start, image.written.begin() + end, char(1));
}

QByteArray recordLine(quint8 type, quint16 offset, const QByteArray &payload)
{
    QByteArray bytes;
    bytes += char(payload.size());
    bytes += char(offset >> 8);
    bytes += char(offset & 0xFF);
    bytes += char(type);
    bytes += payload;
    quint8 sum = 0;
    for (char b : bytes)
        sum += quint8(b);
    bytes += char(quint8(-sum));
    return ':' + bytes.toHex().toUpper() + '\n';
}

} // namespace

std::optional<HexImage> parseIntelHex(const QByteArray &text, int maxSize, HexError *error)
{
    HexError failure;
    const auto fail = [&](int line, const QString &reason) {
        failure = {line, reason};
        if (error)
            *error = failure;
        return std::nullopt;
    };

    HexImage image;
    quint32 base = 0;
    int lineNumber = 0;
    for (const QByteArray &rawLine : text.split('\n')) {
        ++lineNumber;
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        QString reason;
        const auto record = parseRecord(line, reason);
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
        case Data: {
            const quint64 start = quint64(base) + record->offset;
            const quint64 end = start + quint64(record->payload.size());
            if (end > quint64(qMax(maxSize, 0)))
                return fail(
                    lineNumber,
                    QStringLiteral("data at address 0x%1 lies beyond the %2 bytes of memory")
                        .arg(QString::number(start, 16).toUpper())
                        .arg(maxSize));
            write(image, qsizetype(start), record->payload);
            break;
        }
        default: // start addresses mean nothing to a flash image
            break;
        }
    }
    return fail(0, QStringLiteral("the file has no end-of-file record"));
}

QByteArray toIntelHex(const QByteArray &data)
{
    QByteArray text;
    quint32 upper = 0;
    for (qsizetype at = 0; at < data.size(); at += 16) {
        const quint32 address = quint32(at);
        if ((address >> 16) != upper) {
            upper = address >> 16;
            QByteArray segment;
            segment += char(upper >> 8);
            segment += char(upper & 0xFF);
            text += recordLine(ExtendedLinearAddress, 0, segment);
        }
        // Records start at multiples of 16, so none runs past a 64 KiB boundary.
        text += recordLine(Data, quint16(address & 0xFFFF),
                           data.sliced(at, qMin<qsizetype>(16, data.size() - at)));
    }
    text += recordLine(EndOfFile, 0, {});
    return text;
}

} // namespace vesk
