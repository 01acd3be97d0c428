#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace vesk {

// The console's numeric reading of a text: the longest number at the start of the text
// (optional sign, digits, optional "." and fraction, optional exponent "e"/"E" with optional
// sign and digits). Blanks, tabs and line feeds anywhere in the number are ignored, so "1 2"
// reads 12 and "  7" reads 7. The decimal point is always ".", whatever the locale. A text
// that does not start with a number reads 0. A number too large for a double saturates to
// the largest finite double of its sign; one too small becomes 0. Never fails.
double readNumber(QStringView text);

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

} // namespace vesk
