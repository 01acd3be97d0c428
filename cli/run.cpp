// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include <QJsonObject>

namespace vesk::cli {

namespace {

// Checks every line of the script before anything is sent; an error names the line.
QList<Action> parseScript(const QString &path, const QByteArray &content)
{
    // Filled only with parsed actions; a bad line leaves by exception, so the caller never gets a
    // partial list.
    QList<Action> actions;
    // Text that ends in a newline yields one more, empty line, which is skipped below like other
    // blank lines.
    const QStringList lines = QString::fromUtf8(content).split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // Files with CR LF line ends keep the CR after the split; left in place it could become
        // part of the last word.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        try {
            // The blank-line test above matters here, as words.first() needs at least one word.
            const QStringList words = splitScriptLine(line);
            const Command *command = findCommand(words.first());
            // badInput leaves by throwing a Failure; the next test relies on that, as it
            // dereferences command.
            if (!command)
                badInput(QStringLiteral("unknown command \"%1\"").arg(words.first()));
            if (!command->scriptable)
                badInput(QStringLiteral("\"%1\" cannot stand in a script").arg(command->name));
            // Parsing checks the arguments without sending; words.mid(1) drops the command's name.
            actions.append(command->parse(words.mid(1)));
        } catch (const Failure &failure) {
            badInput(
                QStringLiteral("script %1, line %2: %3").arg(path).arg(n + 1).arg(failure.message));
        }
    }
    return actions;
}

Action parseRun(const QStringList &arguments)
{
    const Arguments args(QStringLiteral("run"), arguments, {});
    args.expectPositional(1, 1, QStringLiteral("script file"));
    const QString path = args.positional()[0];
    // The whole script is read and parsed here, before there is a Context to send anything
    // through.
    const QList<Action> actions = parseScript(path, readInputFile(path, QStringLiteral("script")));
    // The actions share one Context and so one connection. A Failure thrown by one leaves the
    // loop, and the later ones do not run.
    return {true, [actions](Context &context) {
                for (const Action &action : actions)
                    action.run(context);
            }};
}

} // namespace

// The long text describes what parseScript and parseRun do, so a change to skipping, checking or
// stopping there needs a change here.
Command runCommand()
{
    return {QStringLiteral("run"),
            QStringLiteral("run FILE|-"),
            QStringLiteral("several actions over one connection"),
            QStringLiteral(
                "Runs the actions of FILE (\"-\" for standard input), one a line, in the same\n"
                "words as on the command line without \"vesk-cli\" and without global options,\n"
                "over one connection: the unit is reset once. Words are separated by blanks;\n"
                "'single' or \"double\" quotes keep blanks (\\\" inside double quotes). Blank\n"
                "lines and lines starting with # are skipped. Every line is checked first: one\n"
                "bad line and nothing at all is sent. The script stops at the first action that\n"
                "fails, with that action's exit code. \"ports\" and \"run\" cannot stand in it.\n"
                "A \"firmware\" line gives the port to avrdude and takes it back afterwards (the\n"
                "unit resets then); \"firmware write\" in a script read from standard input\n"
                "needs --yes."),
            false,
            parseRun};
}

} // namespace vesk::cli
