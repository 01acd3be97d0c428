// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace vesk {

// Morse timing in dot units (PARIS: one unit lasts 1200 / wpm milliseconds).
//
// A character lasts its elements (dot 1, dash 3) and the 1-unit gaps between them; every
// character is followed by a 3-unit gap. A blank lasts 1 unit, so that with the gaps around it
// two words stand 7 units apart. "PARIS " therefore takes exactly 50 units.
namespace morse {

// Dots and dashes of a character (upper or lower case), or an empty array when the keyer has
// no code for it. The blank has no elements but is keyable: see isKeyable.
QByteArray code(char c);
bool isKeyable(char c);

// Units from the start of the character to the end of its last element (1 for a blank).
int characterUnits(char c);

inline constexpr int GapUnits = 3;

// Units from the start of text's first keyable character to the end of its last one, the gaps
// between them included; characters without a code take no time.
qint64 messageUnits(QByteArrayView text);

// Length of one unit in microseconds at speed wpm (words per minute).
qint64 unitMicroseconds(double wpm);

} // namespace morse
} // namespace vesk
