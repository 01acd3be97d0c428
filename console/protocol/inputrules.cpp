// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/inputrules.h"

#include "protocol/commands.h"
#include "state/numeric.h"

#include <QRegularExpression>

namespace vesk {

namespace {

// Digits, optionally "." and digits; nothing else.
std::optional<double> plainNumber(QStringView text)
{
    // Up to twelve digits on either side of the point keeps the largest whole part at
    // 999999999999, far within qint64, so the casts in wholeNumber() cannot overflow. "12.5"
    // matches, ".5" and "5." do not.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,12}(\\.[0-9]{1,12})?$"));
    if (!pattern.match(text.toString()).hasMatch())
        return std::nullopt;
    return readNumber(text);
}

// The value as the user gave it, in double quotes; a control character is shown as \xHH (as the
// memory file writes it), so that an error message never carries one.
QString quoted(QStringView text)
{
    // Quotes and backslashes inside the value stay as they are, so unlike quotedMemoryText() the
    // result is for reading only and cannot be parsed back.
    QString out(1, u'"');
    for (const QChar c : text) {
        if (isControlCharacter(c))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

QString notNumber(const char *what, QStringView text, const char *range)
{
    // The three values go into one arg() call, which fills the places in a single pass; a "%3"
    // typed by the user is therefore shown as typed and not filled in.
    return QStringLiteral("%1 %2 is not a number: it must be %3")
        .arg(QLatin1String(what), quoted(text), QLatin1String(range));
}

QString outOfRange(const char *what, const QString &value, const char *range)
{
    return QStringLiteral("%1 %2 is out of range: it must be %3")
        .arg(QLatin1String(what), value, QLatin1String(range));
}

// Refuses in a fixed order: not a number, not whole, out of range. The bounds live in rangeError
// alone; range is only the wording for the first two errors and has to agree with them.
Checked<int> wholeNumber(const char *what, QStringView text, const char *range,
                         QString (*rangeError)(qint64))
{
    const auto number = plainNumber(text);
    if (!number)
        return {std::nullopt, notNumber(what, text, range)};
    // Compares the number with itself cut to an integer: 2.5 becomes 2 and is refused, while
    // "30.0" equals 30 and passes as a whole number.
    if (*number != double(qint64(*number)))
        return {std::nullopt, QStringLiteral("%1 %2 is not a whole number: it must be %3")
                                  .arg(QLatin1String(what), quoted(text), QLatin1String(range))};
    // The range is checked on the qint64, before narrowing to int. 4294967297 has few enough
    // digits to get here and would narrow to 1, a valid memory number, if the order were reversed.
    if (QString error = rangeError(qint64(*number)); !error.isEmpty())
        return {std::nullopt, error};
    return {int(*number), {}};
}

// Like wholeNumber() without the whole-number step, so fractions reach rangeError unrounded.
Checked<double> quantity(const char *what, QStringView text, const char *range,
                         QString (*rangeError)(double))
{
    const auto number = plainNumber(text);
    if (!number)
        return {std::nullopt, notNumber(what, text, range)};
    if (QString error = rangeError(*number); !error.isEmpty())
        return {std::nullopt, error};
    return {*number, {}};
}

// The memory file reader uses the accepted slot minus one as an index into four memories, so
// widening these bounds needs a larger array there.
QString slotError(qint64 slot)
{
    return slot >= 1 && slot <= 4 ? QString() : outOfRange("memory", numberText(slot), SlotRange);
}

QString secondsError(qint64 seconds)
{
    return seconds >= 1 && seconds <= 86400
               ? QString()
               : outOfRange("duration", numberText(seconds), SecondsRange);
}

// Zero needs its own refusal here because the number pattern admits "0"; a fraction such as 0.5 is
// accepted.
QString timeoutError(double seconds)
{
    return seconds > 0 && seconds <= 600 ? QString()
                                         : outOfRange("timeout", numberText(seconds), TimeoutRange);
}

// The limit comes from HighestComPort but the error wording from ComPortRange, a separate literal;
// change both together.
QString comPortError(qint64 comPort)
{
    return comPort >= 1 && comPort <= HighestComPort
               ? QString()
               : outOfRange("port", numberText(comPort), ComPortRange);
}

} // namespace

Checked<int> checkSeconds(QStringView text)
{
    return wholeNumber("duration", text, SecondsRange, secondsError);
}

Checked<double> checkTimeout(QStringView text)
{
    return quantity("timeout", text, TimeoutRange, timeoutError);
}

Checked<int> checkComPort(QStringView text)
{
    return wholeNumber("port", text, ComPortRange, comPortError);
}

// DEL and C1 are neighbours and so form one run, 0x7F to 0x9F; U+00A0 is the first character after
// it that passes. needsEscape() in memoryfile.cpp tests the same ranges.
bool isControlCharacter(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

bool isWireCharacter(QChar c)
{
    return c.unicode() <= 0xFF && !isControlCharacter(c);
}

// Borrows the bounds from checkedRepeatInterval() and ignores its substitute, so this refusal and
// that replacement share one limit. Its exclusive bounds 0 and 65536 mean 1 to 65535 for whole
// seconds.
QString repeatError(qint64 seconds)
{
    return checkedRepeatInterval(double(seconds)).replaced
               ? outOfRange("repeat interval", numberText(seconds), RepeatRange)
               : QString();
}

// Both bounds are exclusive: 50 is refused and 50.5 accepted. A NaN fails both comparisons in the
// shared check and is refused as well.
QString toneError(double hz)
{
    return checkedToneFrequency(hz).replaced
               ? outOfRange("tone frequency", numberText(hz), ToneRange)
               : QString();
}

QString speedError(double speed)
{
    return checkedSpeed(speed).replaced ? outOfRange("speed", numberText(speed), SpeedRange)
                                        : QString();
}

QString outputModeError(qint64 mode)
{
    return mode >= 1 && mode <= 5 ? QString()
                                  : outOfRange("output mode", numberText(mode), OutputModeRange);
}

Checked<int> checkSlot(QStringView text)
{
    return wholeNumber("memory", text, SlotRange, slotError);
}

Checked<int> checkRepeat(QStringView text)
{
    return wholeNumber("repeat interval", text, RepeatRange, repeatError);
}

Checked<int> checkHeldRepeat(QStringView text)
{
    // Has bounds of its own because repeatError() would refuse 0, which is a valid held value. The
    // lambda must stay without captures to convert to the function pointer wholeNumber() takes.
    return wholeNumber("repeat interval", text, HeldRepeatRange, [](qint64 seconds) {
        return seconds >= 0 && seconds <= 65535
                   ? QString()
                   : outOfRange("repeat interval", numberText(seconds), HeldRepeatRange);
    });
}

Checked<double> checkTone(QStringView text)
{
    return quantity("tone frequency", text, ToneRange, toneError);
}

Checked<double> checkSpeed(QStringView text)
{
    return quantity("speed", text, SpeedRange, speedError);
}

Checked<int> checkOutputMode(QStringView text)
{
    return wholeNumber("output mode", text, OutputModeRange, outputModeError);
}

Checked<bool> checkReverse(QStringView text)
{
    // The comparison is exact, so "On" or "on" with a blank is refused.
    if (text == u"on")
        return {true, {}};
    // A result holding false still counts as a success: Checked's bool conversion tells whether a
    // value is present, and operator* gives the value itself.
    if (text == u"off")
        return {false, {}};
    return {std::nullopt,
            QStringLiteral("reverse %1 is not allowed: it must be on or off").arg(quoted(text))};
}

Checked<QString> checkMessage(QStringView text)
{
    // Characters are checked before the length, so a text that is both too long and holds a bad
    // character is reported for the character, and only for the first one.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isControlCharacter(text[i]))
            return {std::nullopt,
                    QStringLiteral("message %1 holds the control character U+%2 at position %3, "
                                   "which the unit must not store or key: only printable "
                                   "characters (none below U+0020, nor U+007F to U+009F)")
                        .arg(quoted(text))
                        .arg(text[i].unicode(), 4, 16, QLatin1Char('0'))
                        .arg(i + 1)};
        // Control characters have been dealt with above, so only those beyond U+00FF fail here.
        // Positions count UTF-16 units: U+1F600 is two of them and is reported by its first,
        // U+D83D.
        if (!isWireCharacter(text[i]))
            return {std::nullopt,
                    QStringLiteral("message %1 holds character U+%2 at position %3, which the "
                                   "unit cannot carry: only one-byte characters (U+0000 to "
                                   "U+00FF) other than control characters")
                        .arg(quoted(text))
                        .arg(text[i].unicode(), 4, 16, QLatin1Char('0'))
                        .arg(i + 1)};
    }
    // By now each QChar stands for one byte on the wire, so size() is also the byte count. 60
    // characters pass and 61 are refused, where the command builder would cut the text.
    if (text.size() > MaxMessageLength)
        return {std::nullopt,
                QStringLiteral("message %1 has %2 characters: it must have at most %3")
                    .arg(quoted(text))
                    .arg(text.size())
                    .arg(MaxMessageLength)};
    return {text.toString(), {}};
}

} // namespace vesk
