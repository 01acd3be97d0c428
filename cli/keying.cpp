// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"
#include "unit/unitactions.h"

#include "protocol/commands.h"
#include "protocol/inputrules.h"
#include "state/numeric.h"

#include <QJsonObject>

namespace vesk::cli {

namespace {

// The longest Morse character with its gap, in dot units: no echo is further apart than that.
constexpr int LongestCharacterUnits = 24;

// Prints the unit's echoes of text as it keys it, until every character has come back or the
// unit has been quiet for longer than one character can take. Returns what was keyed.
QString awaitKeying(Context &context, const QString &text, double speed)
{
    // The echo arrives through the session's keyed signal while listen waits. The text must not be
    // empty: the loop would then not run and the check for "keyed nothing" would fail the command.
    // Both callers see to that.
    Session &session = context.session();
    QString keyed;
    // The slot collects into the local variable keyed. With --json nothing is printed here, as the
    // loose characters would spoil the one document.
    const auto connection = QObject::connect(&session, &Session::keyed, [&](QChar c) {
        keyed += c;
        if (!context.json())
            context.printPartial(QString(c));
    });
    // A dot lasts 1200 / speed ms. At speed 5 the longest character takes 24 * 240 = 5760 ms, so
    // the wait is 5761 ms; at speed 20 it is 1441 ms and a timeout of 2000 ms wins. The 1 makes up
    // for the fraction that int cuts off. The speed must be above 0.
    const int quietMs =
        qMax(context.options().timeoutMs, int(LongestCharacterUnits * 1200.0 / speed) + 1);
    bool lost = false;
    // Only the number of characters is compared, not the characters themselves. Each round starts
    // a new quiet time, so a long text may take far longer than quietMs in all.
    while (keyed.size() < text.size() && !session.interrupted()) {
        const qsizetype before = keyed.size();
        lost = !session.listen(quietMs, [&] { return keyed.size() != before; });
        // Nothing new came in this round, so waiting ends; an echo that stopped halfway is
        // returned as it is and is no failure by itself.
        if (keyed.size() == before)
            break;
    }
    // The slot refers to keyed, which is gone once this function returns, so it must not outlive
    // the call.
    QObject::disconnect(connection);
    // Ends the line that printPartial left open, also before a failure is told.
    if (!context.json() && !keyed.isEmpty())
        context.print(QString());
    // Checked before the empty echo, so that a lost unit is told with its reason and not as mere
    // silence.
    if (!session.lostReason().isEmpty())
        fail(exitcode::UnitFailed,
             QStringLiteral("the unit went away while keying: ") + session.lostReason());
    // An interrupted wait is not a failure: what was keyed so far, perhaps nothing, is returned.
    if (keyed.isEmpty() && !session.interrupted() && !lost)
        fail(exitcode::UnitFailed,
             QStringLiteral("the unit keyed nothing within %1 s").arg(quietMs / 1000.0));
    return keyed;
}

// With --json the result and what was keyed; without, a line for a command that did not wait
// (one that waited has printed the echo).
void reportKeying(Context &context, QJsonObject result, const QString &keyed, bool waited,
                  const QString &told)
{
    if (!context.json()) {
        if (!waited)
            context.print(told);
        return;
    }
    // The key is there even after --no-wait, with an empty text, so the document keeps its shape.
    result.insert(QStringLiteral("keyed"), keyed);
    context.printJson(result);
}

// Checks the arguments now and leaves the keying to the returned action, which holds slot and wait
// by value because args is gone by the time it runs.
Action parsePlay(const QStringList &arguments)
{
    const Arguments args(QStringLiteral("play"), arguments, {}, {QStringLiteral("--no-wait")});
    args.expectPositional(1, 1, QStringLiteral("memory number"));
    const int slot = take(checkSlot(args.positional()[0]));
    const bool wait = !args.flag(QStringLiteral("--no-wait"));
    return {true, [slot, wait](Context &context) {
                const UnitKeying play = playUnitMemory(context.unit(), slot);
                // An empty memory gives no echo to wait for. With keying false, reportKeying also
                // prints the "is empty" line when --no-wait was not given.
                const bool keying = wait && !play.text.isEmpty();
                const QString keyed =
                    keying ? awaitKeying(context, play.text, play.speed) : QString();
                reportKeying(context, {{"slot", slot}, {"text", play.text}}, keyed, keying,
                             play.text.isEmpty()
                                 ? QStringLiteral("memory %1 is empty: nothing to key").arg(slot)
                                 : QStringLiteral("memory %1 sent to be keyed: \"%2\"")
                                       .arg(slot)
                                       .arg(play.text));
            }};
}

// Works as parsePlay does, with the text and optional values checked before the action exists.
Action parseSend(const QStringList &arguments)
{
    const Arguments args(QStringLiteral("send"), arguments,
                         {QStringLiteral("--speed"), QStringLiteral("--tone")},
                         {QStringLiteral("--no-wait")});
    args.expectPositional(1, 1, QStringLiteral("text"));
    const QString text = take(checkMessage(args.positional()[0]));
    // Refused here because awaitKeying needs at least one character to wait for.
    if (text.isEmpty())
        badInput(QStringLiteral("send: the text is empty"));
    // Left empty when the option is not given, so that sendUnitText can tell "not given" from a
    // value.
    std::optional<double> speed, tone;
    if (const auto given = args.value(QStringLiteral("--speed")))
        speed = take(checkSpeed(*given));
    if (const auto given = args.value(QStringLiteral("--tone")))
        tone = take(checkTone(*given));
    const bool wait = !args.flag(QStringLiteral("--no-wait"));
    return {true, [=](Context &context) {
                // The wait and the report use sent.speed and sent.tone, since the optional values
                // may be empty.
                const UnitKeying sent = sendUnitText(context.unit(), text, speed, tone);
                const QString keyed = wait ? awaitKeying(context, text, sent.speed) : QString();
                reportKeying(context, {{"text", text}, {"speed", sent.speed}, {"tone", sent.tone}},
                             keyed, wait,
                             QStringLiteral("sent to be keyed: \"%1\" at speed %2, tone %3 Hz")
                                 .arg(text, numberText(sent.speed), numberText(sent.tone)));
            }};
}

} // namespace

// The parser takes exactly one memory number, and an empty memory ends the command without a wait.
Command playCommand()
{
    return {
        QStringLiteral("play"),
        QStringLiteral("play N [--no-wait]"),
        QStringLiteral("key memory N now"),
        QStringLiteral("Has the unit key memory N (1 to 4) now and prints each character as the\n"
                       "unit keys it, until the whole text is keyed. --no-wait returns as soon\n"
                       "as the command is sent. With --json: {\"slot\", \"text\", \"keyed\"}."),
        true,
        parsePlay};
}

// The ranges told in this help are checked in parseSend; a change to either has to be made in
// both.
Command sendCommand()
{
    return {
        QStringLiteral("send"),
        QStringLiteral("send TEXT [--speed S] [--tone HZ] [--no-wait]"),
        QStringLiteral("key TEXT now; print the echo as the unit keys it"),
        QStringLiteral("Has the unit key TEXT (at most 60 one-byte characters) now, at speed S\n"
                       "(above 0, below 3000) and tone HZ (above 50, below 10000); without\n"
                       "them the unit's own speed and tone are used. Prints each character as\n"
                       "the unit keys it, until the whole text is keyed; --no-wait returns as\n"
                       "soon as the text is sent. With --json: {\"text\", \"speed\", \"tone\",\n"
                       "\"keyed\"}."),
        true,
        parseSend};
}

} // namespace vesk::cli
