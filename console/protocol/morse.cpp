// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/morse.h"

#include <QHash>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vesk::morse {

namespace {

// Looks up Morse codes and works out how long characters and messages last in units, and how long
// a unit lasts. All knowledge of characters sits in this one table: isKeyable and characterUnits
// ask code, and messageUnits builds on those two, so an added entry is keyed and timed without
// further changes.
const QHash<char, QByteArray> &table()
{
    static const QHash<char, QByteArray> codes{
        {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},    {'D', "-.."},    {'E', "."},
        {'F', "..-."},   {'G', "--."},    {'H', "...."},    {'I', ".."},     {'J', ".---"},
        {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},      {'N', "-."},     {'O', "---"},
        {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},     {'S', "..."},    {'T', "-"},
        {'U', "..-"},    {'V', "...-"},   {'W', ".--"},     {'X', "-..-"},   {'Y', "-.--"},
        {'Z', "--.."},   {'0', "-----"},  {'1', ".----"},   {'2', "..---"},  {'3', "...--"},
        {'4', "....-"},  {'5', "....."},  {'6', "-...."},   {'7', "--..."},  {'8', "---.."},
        {'9', "----."},  {'.', ".-.-.-"}, {',', "--..--"},  {'?', "..--.."}, {'/', "-..-."},
        {'=', "-...-"},  {'-', "-....-"}, {'+', ".-.-."},   {'(', "-.--."},  {')', "-.--.-"},
        {':', "---..."}, {';', "-.-.-."}, {'\'', ".----."}, {'"', ".-..-."}, {'@', ".--.-."},
        {'!', "-.-.--"},
    };
    return codes;
}

} // namespace

QByteArray code(char c)
{
    // The table holds capitals only, hence toupper, whose argument must not be negative, hence the
    // cast. A character not in the table gives an empty array.
    return table().value(char(std::toupper(static_cast<unsigned char>(c))));
}

bool isKeyable(char c)
{
    return c == ' ' || !code(c).isEmpty();
}

int characterUnits(char c)
{
    if (c == ' ')
        return 1;
    const QByteArray elements = code(c);
    int units = 0;
    // Counts a gap after every element; the last one is taken off below. For "A" (.-) that is 2 +
    // 4 - 1 = 5 units.
    for (char e : elements)
        units += (e == '.' ? 1 : 3) + 1;
    return elements.isEmpty() ? 0 : units - 1;
}

qint64 messageUnits(QByteArrayView text)
{
    qint64 units = 0;
    int keyed = 0;
    for (char c : text) {
        if (!isKeyable(c))
            continue;
        units += characterUnits(c);
        ++keyed;
    }
    // "E E" has three keyed characters of 1 unit each and two gaps: 3 + 2 * 3 = 9.
    return keyed == 0 ? 0 : units + qint64(keyed - 1) * GapUnits;
}

qint64 unitMicroseconds(double wpm)
{
    // Bounded so that keying a whole message can never overflow the clock: at most one minute
    // a unit, at least one microsecond.
    return qint64(std::llround(1'200'000.0 / std::clamp(wpm, 0.02, 1'200'000.0)));
}

} // namespace vesk::morse
