// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QtMath>

namespace vesk {

// Window places are given in twips, 15 to a pixel at 96 dots per inch.
inline constexpr int TwipsPerPixel = 15;

inline int twips(int value)
{
    return qRound(double(value) / TwipsPerPixel);
}

inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

} // namespace vesk
