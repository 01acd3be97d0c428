// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <concepts>
#include <optional>
#include <string>

namespace vesk {

// The console's numeric reading of a text: the longest number at the start of the text
// (optional sign, digits, optional "." and fraction, optional exponent "e"/"E" with optional
// sign and digits). Blanks, tabs and line feeds anywhere in the number are ignored, so "1 2"
// reads 12 and "  7" reads 7. The decimal point is always ".", whatever the locale. A text
// that does not start with a number reads 0. A number too large for a double saturates to
// the largest finite double of its sign; one too small becomes 0. Never fails.
double readNumber(QStringView text);

// The same reading, fed one character at a time, for texts that arrive as a stream. Memory
// stays bounded however long the number runs: digits beyond what a double can tell apart are
// folded into one sticky digit, and the exponent saturates.
class NumberReader {
public:
    // Offers the next character. False once the character is no longer part of the number;
    // from then on every further character is refused too.
    bool feed(QChar c);
    bool finished() const { return m_state == State::Done; }
    double value() const;

private:
    enum class State { Start, Integer, Fraction, ExponentStart, ExponentSign, Exponent, Done };
    bool feedDigit(int digit);
    void addMantissaDigit(char digit, bool beforePoint);

    State m_state = State::Start;
    bool m_negative = false;
    bool m_exponentNegative = false;
    std::string m_digits;     // significant digits, without leading zeros
    bool m_sticky = false;    // a non-zero digit was folded away
    long long m_scale = 0;    // power of ten applied to m_digits read as an integer
    long long m_exponent = 0; // the written exponent, saturated
};

// Conversion to Integer (16-bit) and Long (32-bit): rounded to the nearest integer, a half
// going to the even neighbour (12.5 -> 12, 13.5 -> 14). Empty on overflow (outside the type's
// range after rounding, or not finite).
std::optional<qint16> toInteger(double value);
std::optional<qint32> toLong(double value);

// Number as text: integers as plain decimal digits with "-" when negative; a double in its
// shortest plain decimal form that reads back to the same value: no exponent, no trailing
// zeros, no decimal part when whole, "." as separator, never "-0".
QString numberText(qint64 value);
QString numberText(double value);
template <std::integral T> QString numberText(T value)
{
    return numberText(qint64(value));
}

} // namespace vesk
