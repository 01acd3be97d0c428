// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/commands.h"

#include "protocol/inputrules.h"
#include "state/numeric.h"

namespace vesk {

namespace {

// One byte per character: a code point within ISO-8859-1 as itself, anything else (a
// surrogate pair counts as one) as "?".
QByteArray latin1OrQuestionMark(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const char32_t codePoint : text.toUcs4())
        bytes.append(codePoint <= 0xFF ? char(codePoint) : '?');
    return bytes;
}

// The text as the unit may take it: without control characters (C0, DEL and C1, which front
// ends with a check of their own refuse first; the window's boxes take whatever is pasted), and
// at most MaxMessageLength characters.
QString messageText(const QString &text)
{
    QString kept = text;
    kept.removeIf(isControlCharacter);
    return kept.left(MaxMessageLength);
}

QByteArray withNumber(char letter, int slot)
{
    return commandLine(letter, {numberText(slot)});
}

} // namespace

// Arguments "2", "30" and "CQ" after 'C' give "C2 30 CQ" and CR LF; without arguments only the
// letter and the line end go out. A line end inside an argument would pass through unchanged, so
// callers must supply text without one.
QByteArray commandLine(char letter, const QStringList &arguments)
{
    QByteArray line(1, letter);
    line += latin1OrQuestionMark(arguments.join(u' '));
    line += "\r\n";
    return line;
}

namespace command {

QByteArray request(char letter)
{
    return commandLine(letter);
}

QByteArray slotText(int slot)
{
    return withNumber('J', slot);
}

QByteArray slotRepeat(int slot)
{
    return withNumber('K', slot);
}

QByteArray playSlot(int slot)
{
    return withNumber('P', slot);
}

// The text goes last because its own blanks look the same as those between arguments. The numbers
// are written as given; range checks belong to the caller.
QByteArray storeSlot(int slot, double repeat, const QString &text)
{
    return commandLine('C', {numberText(slot), numberText(repeat), messageText(text)});
}

QByteArray toneFrequency(double hz)
{
    return commandLine('F', {numberText(hz)});
}

QByteArray sendText(double speed, const QString &text)
{
    return commandLine('R', {numberText(speed), messageText(text)});
}

QByteArray speedReverse(int flag)
{
    return withNumber('H', flag);
}

QByteArray outputMode(int mode)
{
    return withNumber('G', mode);
}

} // namespace command

namespace {

// Both bounds are exclusive: a tone of exactly 50 becomes 800. NaN fails both comparisons, so it
// is replaced too.
CheckedValue within(double value, double above, double below, double substitute)
{
    if (value > above && value < below)
        return {value, false};
    return {substitute, true};
}

} // namespace

CheckedValue checkedToneFrequency(double hz)
{
    return within(hz, 50, 10000, 800);
}

CheckedValue checkedRepeatInterval(double sec)
{
    return within(sec, 0, 65536, 5);
}

CheckedValue checkedSpeed(double speed)
{
    return within(speed, 0, 3000, 5);
}

// A new letter needs a case here, or it counts as unanswered with no pause.
Exchange exchangeOf(char letter)
{
    switch (letter) {
    case 'L':
    case 'M':
    case 'N':
    case 'O':
    case 'K':
        return {true, 100};
    case 'J':
        return {true, 300};
    case 'T':
        return {true, 500};
    case 'C':
    case 'R':
        return {false, 500};
    case 'F':
        return {false, 200};
    case 'H':
    case 'G':
        return {false, 100};
    default: // "P", "Q" and anything else: no reply, no pause
        return {false, 0};
    }
}

} // namespace vesk
