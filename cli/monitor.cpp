// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include "protocol/inputrules.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vesk::cli {

namespace {

// Parses the optional time limit, then returns an action that passes on received lines until the
// wait ends.
Action parseMonitor(const QStringList &arguments)
{
    const Arguments args(QStringLiteral("monitor"), arguments, {QStringLiteral("--seconds")});
    args.expectPositional(0, 0, {});
    int ms = -1; // until Ctrl-C
    if (const auto given = args.value(QStringLiteral("--seconds"))) {
        const int seconds = take(checkSeconds(*given));
        // The largest accepted value, 86400 s, gives 86400000 ms, which fits in a 32-bit int.
        ms = seconds * 1000;
    }
    return {true, [ms](Context &context) {
                Session &session = context.session();
                QJsonArray lines;
                // The handler refers to local variables of the action, so it is disconnected as
                // soon as the wait is over.
                const auto connection =
                    QObject::connect(&session, &Session::lineReceived, [&](const QString &line) {
                        if (context.json())
                            lines.append(line);
                        else
                            context.print(line);
                    });
                // No condition is passed, so received lines do not end the wait.
                const bool kept = session.listen(ms);
                QObject::disconnect(connection);
                // Printed before the failure below is raised, so the lines collected up to the
                // loss of the unit are still delivered. An interrupt is not a failure.
                if (context.json())
                    context.printJson(QJsonObject{{"lines", lines}});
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
        QStringLiteral("Prints every line the unit sends, as it comes (\"#W\" lines are the\n"
                       "characters it keys), until Ctrl-C or for S whole seconds (1 to 86400).\n"
                       "Opening the port resets the unit. With --json, at the end:\n"
                       "{\"lines\": [...]}."),
        true,
        parseMonitor};
}

} // namespace vesk::cli
