// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include "protocol/inputrules.h"

#include <QDateTime>
#include <QJsonObject>

#include <utility>

namespace vesk::cli {

namespace {

// Prints what the unit sends while the session listens, for a set time or until stopped. The
// returned action connects one handler for whole lines and one for single keyed characters, then
// stays in listen(), during which the handlers do the printing. In text form they share midLine,
// which records whether keyed characters still wait for their line break. Once listen() returns,
// the handlers are disconnected, the open line is ended and a lost unit is reported, in that
// order.
Action parseMonitor(const QStringList &arguments)
{
    const Arguments args(QStringLiteral("monitor"), arguments, {QStringLiteral("--seconds")});
    args.expectPositional(0, 0, {});
    int ms = -1; // until Ctrl-C
    if (const auto given = args.value(QStringLiteral("--seconds"))) {
        const int seconds = take(checkSeconds(*given));
        // The longest time the help text allows, 86400 seconds, gives 86,400,000 ms, well inside
        // an int.
        ms = seconds * 1000;
    }
    return {true, [ms](Context &context) {
                Session &session = context.session();
                bool midLine = false; // keyed characters are on the line printed last
                // Breaks an open line once: keyed C and Q followed by another line print "CQ", a
                // line break, then that line. With --json midLine stays false, so no empty line
                // gets between the documents.
                const auto endLine = [&] {
                    if (std::exchange(midLine, false))
                        context.print(QString());
                };
                const auto now = [] {
                    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
                };
                // The echo records are the keyed text; every other line is printed as it is.
                const auto lines =
                    QObject::connect(&session, &Session::lineReceived, [&](const QString &line) {
                        if (line.startsWith(QLatin1String("#W")))
                            return;
                        if (context.json())
                            return context.printJson(QJsonObject{{"line", line}, {"at", now()}});
                        endLine();
                        context.print(line);
                    });
                const auto keyed = QObject::connect(&session, &Session::keyed, [&](QChar c) {
                    if (context.json())
                        return context.printJson(QJsonObject{{"keyed", QString(c)}, {"at", now()}});
                    context.printPartial(QString(c));
                    midLine = true;
                });
                const bool kept = session.listen(ms);
                // Both handlers capture locals of this lambda by reference, so they must be
                // disconnected before it returns; the session is the context's and not a local.
                QObject::disconnect(lines);
                QObject::disconnect(keyed);
                // Comes before the failure below, so that its message does not start behind keyed
                // characters.
                endLine();
                if (!kept)
                    fail(exitcode::UnitFailed,
                         QStringLiteral("the unit went away: ") + session.lostReason());
            }};
}

} // namespace

Command monitorCommand()
{
    return {
        QStringLiteral("monitor"),
        QStringLiteral("monitor [--seconds S]"),
        QStringLiteral("print what the unit sends until Ctrl-C or S seconds"),
        QStringLiteral("Prints what the unit keys as it keys it, and every other line it sends\n"
                       "as it comes, until Ctrl-C or for S whole seconds (1 to 86400).\n"
                       "Opening the port resets the unit. With --json, one JSON document a\n"
                       "line as it comes: {\"keyed\": \"E\", \"at\": TIME} for each character\n"
                       "keyed, {\"line\": TEXT, \"at\": TIME} for any other line."),
        true,
        parseMonitor};
}

} // namespace vesk::cli
