// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/suggestion.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace vesk {

namespace {

// Edits from a to b, a swap of two neighbours counting as one.
qsizetype distance(const QString &a, const QString &b)
{
    const qsizetype n = a.size(), m = b.size();
    // d[i][j] is the number of edits from the first i characters of a to the first j of b. Row 0
    // and column 0 are the pure cases: j characters added, or i left out.
    QList<QList<qsizetype>> d(n + 1, QList<qsizetype>(m + 1, 0));
    for (qsizetype i = 0; i <= n; ++i)
        d[i][0] = i;
    for (qsizetype j = 0; j <= m; ++j)
        d[0][j] = j;
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const qsizetype changed = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
            // Two swapped neighbours cost 1 on top of what precedes them: "prot" to "port" is 1
            // edit here, where single changes alone would make it 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

} // namespace

QString nearestWord(const QString &given, const QStringList &known)
{
    // A word of its own, not a typing error of a long one.
    if (given.size() > 64)
        return {};
    const QString word = given.toLower();
    // A word typed with a part left out ("--mqtt-password" for "--set-mqtt-password").
    const QString core = QString(word).remove(QRegularExpression(QStringLiteral("^-+")));
    QStringList containing;
    for (const QString &candidate : known) {
        // A core under four characters would turn up inside too many words by chance.
        if (core.size() >= 4 && candidate.size() > word.size() &&
            candidate.toLower().contains(core))
            containing.append(candidate);
    }
    // With several matches the choice is open, and the edit distance below decides.
    if (containing.size() == 1)
        return containing.first();
    // Hyphens do not count towards the allowance: "--prot" has 4 letters, 4 / 3 is 1, so one edit
    // is allowed.
    const QString bare = QString(word).remove(QLatin1Char('-'));
    const qsizetype allowed = std::max<qsizetype>(1, bare.size() / 3);
    QString best;
    // Starting one above the allowance means that only a candidate within it can become best.
    qsizetype bestDistance = allowed + 1;
    bool tied = false;
    for (const QString &candidate : known) {
        const qsizetype d = distance(word, candidate.toLower());
        if (d < bestDistance) {
            best = candidate;
            bestDistance = d;
            tied = false;
        } else if (d == bestDistance && candidate != best) {
            // A later, strictly nearer candidate clears this again; the same word listed twice is
            // no tie.
            tied = true;
        }
    }
    return tied || bestDistance == 0 ? QString() : best;
}

QString didYouMean(const QString &given, const QStringList &known)
{
    const QString nearest = nearestWord(given, known);
    return nearest.isEmpty() ? QString() : QStringLiteral(" (did you mean %1?)").arg(nearest);
}

} // namespace vesk
