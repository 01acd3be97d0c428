// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/firmwarewords.h"

#include "firmware/firmwarerules.h"

namespace vesk {

// Builds the texts that tell how a firmware call ended. The failure text grows in a fixed order:
// what the status says, then the port that could not be taken back, then where things are kept.
// Reasons given as sentences go through clause() so that they can be joined with "; ", and
// sentence() does the reverse for a text standing alone. An empty result means there is nothing to
// report.
QString firmwareFailureText(const FirmwareOutcome &outcome, const FirmwareWording &words)
{
    QString message;
    switch (outcome.status) {
    case FirmwareOutcome::Status::Succeeded:
        if (!outcome.reopenError.isEmpty())
            message = words.done;
        break;
    case FirmwareOutcome::Status::AnotherModel:
        message = QStringLiteral("the unit is a %1: firmware is written to a %2 only; nothing was "
                                 "touched")
                      .arg(words.model, QLatin1String(RequiredModel));
        break;
    case FirmwareOutcome::Status::Refused:
        message = clause(outcome.why) + QStringLiteral("; nothing was touched");
        break;
    case FirmwareOutcome::Status::Failed:
        message = clause(outcome.why);
        break;
    }
    if (const QString notBack = notBackText(outcome, words.place); !notBack.isEmpty())
        message +=
            (outcome.succeeded() ? QStringLiteral(", but ") : QStringLiteral("; ")) + notBack;
    const bool touched = outcome.status == FirmwareOutcome::Status::Failed ||
                         outcome.status == FirmwareOutcome::Status::Succeeded;
    if (!message.isEmpty() && touched && !words.kept.isEmpty())
        message += QStringLiteral("; ") + words.kept;
    return message;
}

QString notBackText(const FirmwareOutcome &outcome, const QString &place)
{
    if (outcome.reopenError.isEmpty())
        return {};
    return QStringLiteral("the unit is not back on %1: %2").arg(place, outcome.reopenError);
}

QString sentence(QString clause)
{
    // Also guards clause[0] below, which needs at least one character.
    if (clause.isEmpty())
        return clause;
    clause[0] = clause[0].toUpper();
    if (!clause.endsWith(u'.') && !clause.endsWith(u'!') && !clause.endsWith(u'?'))
        clause += u'.';
    return clause;
}

QString memoryFailureText(const FirmwareOutcome &outcome, const QString &putBack)
{
    if (outcome.memoryError.isEmpty())
        return {};
    return QStringLiteral("the firmware is written, but %1 (%2)")
        .arg(clause(outcome.memoryError), putBack);
}

QString memoriesRestoredText(const FirmwareOutcome &outcome, bool differed)
{
    if (outcome.memoriesRestored)
        return QStringLiteral("yes");
    // An error gives "no" even when differed is false, as memories that could not be read were
    // never compared.
    return differed || !outcome.memoryError.isEmpty() ? QStringLiteral("no")
                                                      : QStringLiteral("unchanged");
}

QString clause(QString sentence)
{
    // Only one full stop goes, so a text ending in "..." keeps two.
    if (sentence.endsWith(u'.'))
        sentence.chop(1);
    // A lower case second letter marks an ordinary word: "The file" becomes "the file", while
    // "COM3" stays as it is. A single character is left alone, having no second one to judge by.
    if (sentence.size() > 1 && sentence[1].isLower())
        sentence[0] = sentence[0].toLower();
    return sentence;
}

} // namespace vesk
