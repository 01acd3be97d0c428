// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace vesk::test {

// A text of the given length whose every stretch can be told from its neighbours ("0 1 2 3 ..."),
// so that a test sees which part of it was kept.
inline QString numberedText(int size)
{
    QString text;
    for (int i = 0; text.size() < size; ++i)
        text += QString::number(i) + u' ';
    return text.left(size);
}

} // namespace vesk::test
