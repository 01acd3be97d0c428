// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/replies.h"

#include "state/numeric.h"

#include <limits>

namespace vesk {

namespace {

// A field of the identification line runs from its start to the first blank, CR or LF, or to
// the end of the read when none follows.
QString fieldFrom(QStringView text, qsizetype start)
{
    if (start >= text.size())
        return {};
    const QStringView rest = text.mid(start);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u' ' && rest[end] != u'\r' && rest[end] != u'\n')
        ++end;
    return rest.left(end).toString();
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QStringView withoutLeadingNoise(QStringView received)
{
    qsizetype start = 0;
    while (start < received.size() && isLineNoise(received[start]))
        ++start;
    return received.mid(start);
}

WindowTexts interpretIdentification(QStringView text, SharedState &shared, MainValues &main)
{
    shared.deviceModel = text.left(4).toString();
    // The version follows the first "v"; without one it is taken from the start.
    shared.firmwareVersion = fieldFrom(text, text.indexOf(u'v') + 1);
    // "S/N" and the three characters after it are skipped; without "S/N" the serial number is
    // taken from the sixth character on.
    const qsizetype serialMark = text.indexOf(u"S/N");
    shared.serialText = fieldFrom(text, serialMark < 0 ? 5 : serialMark + 6);
    main.deviceFound = 1;
    WindowTexts texts;
    texts.deviceLine = deviceLineText(shared);
    return texts;
}

// A slot index is the numeric reading of one character: a digit gives 0 to 9, anything else 0.
int slotIndexOf(QStringView payload)
{
    return payload.isEmpty() ? 0 : int(readNumber(payload.left(1)));
}

// A 16-bit record value; one that does not fit keeps what the value held.
void storeInteger(QStringView payload, qint16 &target)
{
    if (const auto value = toInteger(readNumber(payload)))
        target = *value;
}

void interpretRecord(QStringView record, SharedState &shared, MainValues &main, WindowTexts &texts)
{
    if (record.size() < 2)
        return;
    const QStringView payload = record.mid(2);
    switch (record[1].unicode()) {
    case u'F':
    case u'M':
        main.toneFrequency = readNumber(payload);
        break;
    case u'L':
        if (const auto mode = toInteger(readNumber(payload)))
            shared.outputMode = (*mode == 0) ? 1 : *mode;
        break;
    case u'N':
        storeInteger(payload, shared.speedReverse);
        break;
    case u'O':
        if (const auto speed = toInteger(readNumber(payload))) {
            shared.speed = *speed;
            texts.speedBox = numberText(shared.speed);
        }
        break;
    case u'J':
        shared.slotText[slotIndexOf(payload)] = payload.mid(1).toString();
        break;
    case u'K':
        if (const auto repeat = slotRepeatOf(payload))
            shared.slotRepeat[slotIndexOf(payload)] = *repeat;
        break;
    case u'W': {
        const EchoView echo = echoAfter(shared.echoText, payload);
        shared.echoText = echo.text;
        texts.echoBox = echo.text;
        texts.echoCaret = echo.caret;
        main.idleTicks = 0;
        break;
    }
    default:
        break;
    }
}

// Without a CR a record is cut as if one stood at position 128.
constexpr qsizetype AssumedRecordEnd = 127; // 0-based position of that CR

QList<QStringView> cutRecords(QStringView text)
{
    QList<QStringView> records;
    qsizetype start = 0;
    qsizetype nextCr = -1; // first CR at or after start, or -1 for none
    while (start < text.size()) {
        const qsizetype hash = text.indexOf(u'#', start);
        if (hash < 0)
            break;
        start = hash;
        if (nextCr != -2 && nextCr < start) {
            nextCr = text.indexOf(u'\r', start);
            if (nextCr < 0)
                nextCr = -2; // none for the rest of the text
        }
        const qsizetype crOffset = nextCr >= 0 ? nextCr - start : AssumedRecordEnd;
        records.append(text.mid(start, crOffset));
        // The character after the CR is skipped, whatever it is.
        start += crOffset + 2;
    }
    return records;
}

WindowTexts interpretRecords(QStringView text, SharedState &shared, MainValues &main)
{
    WindowTexts texts;
    for (const QStringView record : cutRecords(text))
        interpretRecord(record, shared, main, texts);
    return texts;
}

} // namespace

bool isLineNoise(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() > 0x7E;
}

// "QZ" at the very start, after the noise; "DA" only as the model of such a unit, so that a
// memory text such as "DATA" cut at a read boundary is not taken for a new identity. A printable
// character in front of either is part of a text, never noise.
bool isIdentificationLine(QStringView received)
{
    const QStringView text = withoutLeadingNoise(received);
    if (text.startsWith(u"QZ"))
        return true;
    return text.size() >= 5 && text.startsWith(u"DA") && isAsciiDigit(text[2]) &&
           isAsciiDigit(text[3]) && text[4] == u' ';
}

EchoView echoAfter(const QString &echo, QStringView payload)
{
    QString text = echo;
    if (!payload.isEmpty())
        text += payload.front();
    if (text.size() > EchoKept)
        text.remove(0, text.size() - EchoKept);
    return {text, int(qMin<qsizetype>(EchoCaretPosition, text.size()))};
}

std::optional<RecordKey> recordKeyOf(QStringView record)
{
    const qsizetype hash = record.indexOf(u'#');
    if (hash < 0 || hash + 1 >= record.size())
        return std::nullopt;
    const QChar letter = record[hash + 1];
    const bool slotted = letter == u'J' || letter == u'K';
    return RecordKey{letter, slotted ? slotIndexOf(record.mid(hash + 2)) : -1};
}

bool operator==(const RecordKey &a, const RecordKey &b)
{
    return a.letter == b.letter && a.slot == b.slot;
}

std::optional<RecordKey> replyKeyOf(QByteArrayView request)
{
    if (request.isEmpty())
        return std::nullopt;
    const QChar letter = QChar::fromLatin1(request.front());
    const bool slotted = (letter == u'J' || letter == u'K') && request.size() > 1 &&
                         request[1] >= '0' && request[1] <= '9';
    return RecordKey{letter, slotted ? request[1] - '0' : -1};
}

QList<QStringView> recordsOf(QStringView received)
{
    if (isIdentificationLine(received))
        return {};
    return cutRecords(received);
}

std::optional<quint16> slotRepeatOf(QStringView payload)
{
    const std::optional<qint32> seconds = toLong(readNumber(payload.mid(1)));
    if (!seconds || *seconds < 0 || *seconds > std::numeric_limits<quint16>::max())
        return std::nullopt;
    return quint16(*seconds);
}

WindowTexts interpretRead(const QString &received, SharedState &shared, MainValues &main)
{
    if (isIdentificationLine(received))
        return interpretIdentification(withoutLeadingNoise(received), shared, main);
    return interpretRecords(received, shared, main);
}

QString deviceLineText(const SharedState &shared)
{
    return QStringLiteral("Device : ") + shared.deviceModel + QStringLiteral(" (S/N ") +
           shared.serialText + QStringLiteral(")          FW : ") + shared.firmwareVersion +
           QStringLiteral("           Port : COM") + numberText(shared.comPort);
}

QString initialDeviceLineText()
{
    return QStringLiteral("Device :") + QString(32, u' ') + QStringLiteral("S/N") +
           QString(29, u' ') + QStringLiteral("Port :");
}

} // namespace vesk
