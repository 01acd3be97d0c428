// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/inputrules.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

// The COM numbers among port names as the system lists them ("COM3", "com70"; a name with
// anything after the digits, or a number outside 1 to HighestComPort, is not a port): each
// once, ascending.
QList<int> comNumbersOf(const QStringList &names);

// The order of one pass of the scan: COM firstPort upward to lastInOrder, each tried whether it
// exists or not, then the existing ports above both in ascending order. A firstPort above
// lastInOrder is tried first all the same.
QList<int> scanOrder(int firstPort, int lastInOrder, const QList<int> &existing);

} // namespace vesk
