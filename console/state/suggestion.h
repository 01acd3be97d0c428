// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace vesk {

// The known word a mistyped one was most likely meant to be, letter case aside: the one known
// word that holds it whole (a part left out), else the nearest by edit distance (letters left
// out, added, changed or swapped) when it is near enough (at most a third of its letters, and at
// least one) and no other is as near. Empty otherwise.
QString nearestWord(const QString &given, const QStringList &known);

// " (did you mean --device?)" for the nearest known word; empty when there is none.
QString didYouMean(const QString &given, const QStringList &known);

} // namespace vesk
