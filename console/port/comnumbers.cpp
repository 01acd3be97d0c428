// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/comnumbers.h"

#include <algorithm>

namespace vesk {

QList<int> comNumbersOf(const QStringList &names)
{
    QList<int> numbers;
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || name.size() < 4)
            continue;
        const QStringView digits = QStringView(name).mid(3);
        // A leading zero is refused, so "COM03" does not pass for COM3. At most three digits keeps
        // toInt() from overflowing.
        if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }) ||
            digits.startsWith(u'0') || digits.size() > 3)
            continue;
        const int number = digits.toInt();
        // Drops numbers such as 300 that pass the digit test, and repeats.
        if (number >= 1 && number <= HighestComPort && !numbers.contains(number))
            numbers.append(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QList<int> scanOrder(int firstPort, int lastInOrder, const QList<int> &existing)
{
    QList<int> order;
    for (int comPort = firstPort; comPort <= lastInOrder; ++comPort)
        order.append(comPort);
    if (order.isEmpty())
        order.append(firstPort);
    QList<int> above = existing;
    std::sort(above.begin(), above.end());
    // Comparing with order.last() also skips repeats. From 1 to 3 with 2, 9, 7, 7 existing, the
    // order is 1, 2, 3, 7, 9; from 70 with lastInOrder 64, an existing 66 is left out.
    for (const int comPort : above)
        if (comPort > order.last() && comPort > lastInOrder)
            order.append(comPort);
    return order;
}

} // namespace vesk
