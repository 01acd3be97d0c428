// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-cli: the console's functions from a shell, a script, cron or ssh.

#include "cli.h"

#include "protocol/inputrules.h"
#include "state/runningmark.h"
#include "state/sharedstate.h"
#include "state/suggestion.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace vesk;
using namespace vesk::cli;

namespace {

// A signal handler may portably write little else than this type. onInterrupt sets it and the
// timer in run() polls it.
volatile std::sig_atomic_t g_interrupted = 0;

// The first Ctrl-C ends the current wait and lets the program close the port and print what
// it has; a second one ends the program at once.
void onInterrupt(int signal)
{
    // Only the flag is set, because closing the port or printing is not allowed inside a handler.
    g_interrupted = 1;
    // The default is restored for this signal alone: a SIGTERM after a first SIGINT still comes
    // here once.
    std::signal(signal, SIG_DFL);
}

// Shared by the general help and each command's help; the numbers must agree with the exitcode
// constants that run() returns and throws.
const char *const ExitCodes = "Exit codes:\n"
                              "  0  done\n"
                              "  1  the unit did not answer, answered wrongly, a firmware step "
                              "failed,\n"
                              "     or anything else failed once something was sent to the unit\n"
                              "  2  bad usage or input; nothing was sent\n"
                              "  3  no unit found\n"
                              "  4  the port is busy or not permitted\n";

// The command list is built from commands(), so a command added there shows up here without a
// change to this text.
QString generalHelp()
{
    QString text = QStringLiteral(
        "Usage: vesk-cli [--port N | --device PATH] [--json] [--trace FILE] [--timeout S] "
        "COMMAND ...\n\n"
        "Talks to a QZ beacon keyer on a serial port. Opening the port resets the unit.\n\n"
        "Global options (anywhere before \"--\"):\n"
        "  --port N       use COM N (1 to 255); without --port/--device the ports are scanned\n"
        "                 once from the port in VESK.INI (COM2 without it); \"vesk-cli info\"\n"
        "                 names the folders of VESK.INI, the \"ports\" folder and the backups\n"
        "  --device PATH  use this serial device: a path with a \"/\" as the shell takes it\n"
        "                 (from the current folder); a bare name (ttyUSB0) under /dev when\n"
        "                 it is there, else in the current folder\n"
        "  --json         print one JSON document per action, and a failure as\n"
        "                 {\"error\": MESSAGE, \"exit_code\": N} (the message on standard\n"
        "                 error too)\n"
        "  --trace FILE   write every byte in and out, with millisecond times, to FILE\n"
        "  --timeout S    how long to wait for each reply (default 2 s; above 0, at most 600)\n"
        "  --help         this help; \"vesk-cli help COMMAND\" or \"vesk-cli COMMAND --help\" for "
        "a command\n"
        "  --version      the program's version\n\n"
        "Commands:\n");
    for (const Command &command : commands())
        text += QStringLiteral("  %1\n      %2\n").arg(command.synopsis, command.summary);
    text += QStringLiteral("\nEvery value is checked before the port is opened: a bad one is an "
                           "error\nthat names it and its range, and nothing is sent.\n\n");
    return text + QLatin1String(ExitCodes);
}

QString commandHelp(const Command &command)
{
    return QStringLiteral("Usage: vesk-cli [global options] %1\n\n%2\n\n%3")
        .arg(command.synopsis, command.help, QLatin1String(ExitCodes));
}

// Converts to the system's local 8-bit encoding, which a terminal expects.
void out(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

// The failure on standard error; with --json also as {"error", "exit_code"} on standard output,
// where a script reads the results.
int failWith(const Failure &failure, bool json)
{
    // The message goes to standard error with or without --json, so a user sees it even when
    // standard output is redirected.
    std::fputs(("vesk-cli: " + failure.message + u'\n').toLocal8Bit().constData(), stderr);
    if (json) {
        const QJsonObject error{{"error", failure.message}, {"exit_code", failure.code}};
        // toJson gives UTF-8, whatever the local encoding of the line above; Compact keeps the
        // document on one line.
        std::fputs(QJsonDocument(error).toJson(QJsonDocument::Compact).append('\n').constData(),
                   stdout);
    }
    return failure.code;
}

// Whether --json stands among the global options, for a failure found while they are read.
bool jsonWanted(const QStringList &arguments)
{
    // The raw arguments are searched because parseGlobal may have thrown before it came to --json,
    // as in "--port 999 --json info". In "send -- --json" the word is text to key and does not
    // count.
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    return arguments.mid(0, end < 0 ? arguments.size() : end).contains(QStringLiteral("--json"));
}

// What parseGlobal makes of the command line; run() decides from it what to do.
struct Invocation {
    Options options;
    QStringList words; // the command and its own arguments
    bool help = false;
    bool version = false;
};

// Takes the global options out of the arguments, wherever they stand before "--".
Invocation parseGlobal(const QStringList &arguments)
{
    Invocation inv;
    // Takes the word after an option and moves the loop's own index onto it, so the value is not
    // read again as an option. An option at the very end has no value and is refused.
    const auto valueOf = [&](qsizetype &i) {
        if (i + 1 >= arguments.size())
            badInput(QStringLiteral("%1 needs a value").arg(arguments[i]));
        return arguments[++i];
    };
    bool ended = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments[i];
        if (ended) {
            inv.words.append(word);
        } else if (word == QLatin1String("--")) {
            ended = true;
            // The "--" itself is kept too, so that it reaches the command's parser with the words
            // behind it.
            inv.words.append(word);
        } else if (word == QLatin1String("--port")) {
            if (inv.options.comPort)
                badInput(QStringLiteral("--port given twice"));
            inv.options.comPort = take(checkComPort(valueOf(i)));
        } else if (word == QLatin1String("--device")) {
            inv.options.device = valueOf(i);
            // An empty device means "not given" in the check after the loop, so an empty value
            // can't be let through.
            if (inv.options.device.isEmpty())
                badInput(QStringLiteral("--device needs a device path"));
        } else if (word == QLatin1String("--json")) {
            inv.options.json = true;
        } else if (word == QLatin1String("--trace")) {
            inv.options.traceFile = valueOf(i);
        } else if (word == QLatin1String("--timeout")) {
            // Seconds become whole milliseconds: 1.5 gives 1500. A tiny value such as 0.0001 would
            // round to 0, so the result is raised to at least 1.
            inv.options.timeoutMs = qMax(1, qRound(take(checkTimeout(valueOf(i))) * 1000));
        } else if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            inv.help = true;
        } else if (word == QLatin1String("--version")) {
            inv.version = true;
        } else {
            // Unknown options are not refused here, since a word such as --speed belongs to the
            // command and is checked by its parser.
            inv.words.append(word);
        }
    }
    // Checked after the loop, so the order of the two options makes no difference.
    if (inv.options.comPort && !inv.options.device.isEmpty())
        badInput(QStringLiteral("give --port or --device, not both"));
    return inv;
}

// Settles version, help and bad usage first, then parses the command, and only then creates the
// Context and runs the action. Failures leave as exceptions, which main turns into an exit code.
int run(const QStringList &arguments)
{
    const Invocation inv = parseGlobal(arguments);
    if (inv.version) {
        out(QStringLiteral("vesk-cli %1\n").arg(appVersionText()));
        return exitcode::Done;
    }
    // value(0) gives an empty text when there are no words, which the check for a missing command
    // relies on.
    QString name = inv.words.value(0);
    if (name == QLatin1String("help")) {
        // "help" alone gives the general help; "help play" gives that of play.
        if (inv.words.size() < 2) {
            out(generalHelp());
            return exitcode::Done;
        }
        name = inv.words[1];
        if (const Command *command = findCommand(name)) {
            out(commandHelp(*command));
            return exitcode::Done;
        }
        badInput(QStringLiteral("unknown command \"%1\" (see \"vesk-cli --help\")").arg(name));
    }
    if (name.isEmpty()) {
        // --help without a command gives the general help; with one, it waits until the command is
        // known.
        if (inv.help) {
            out(generalHelp());
            return exitcode::Done;
        }
        badInput(QStringLiteral("no command given (see \"vesk-cli --help\")"));
    }
    const Command *command = findCommand(name);
    // A word with "--" in the command's place is most likely a mistyped global option, so the
    // suggestion comes from those names and not from the commands.
    if (!command && name.startsWith(QLatin1String("--")))
        badInput(QStringLiteral("unknown option %1%2 (see \"vesk-cli --help\")")
                     .arg(name, didYouMean(name, globalOptionNames())));
    if (!command) {
        QStringList names;
        for (const Command &known : commands())
            names.append(known.name);
        badInput(QStringLiteral("unknown command \"%1\"%2 (see \"vesk-cli --help\")")
                     .arg(name, didYouMean(name, names)));
    }
    // This has to come before parse, or "send --help" would be refused for its missing text.
    if (inv.help) {
        out(commandHelp(*command));
        return exitcode::Done;
    }
    // Everything is checked before the port is opened.
    const Action action = command->parse(inv.words.mid(1));

    Context context(inv.options, QCoreApplication::applicationDirPath());
    // The handlers are set only now: until here nothing needs closing, and Ctrl-C simply ends the
    // program.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    // Declared after context, so it is destroyed first and its slot can't run on a context that is
    // gone. It fires only while an event loop runs, and then passes an interrupt on within about
    // 50 ms.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&context] {
        if (g_interrupted)
            context.interrupt();
    });
    watch.start(50);
    try {
        action.run(context);
        // Closing stands inside the try, so a failure in it gets its exit code in the same way.
        context.close();
    } catch (const Failure &failure) {
        // Exit code 2 promises that nothing was sent, so the code is settled with what
        // sentAnything() says while the message stays as it is.
        throw Failure{exitCodeOf(failure, context.sentAnything()), failure.message};
    } catch (const UnitFailure &failure) {
        // A failure of the unit itself ends with code 1, and as a Failure it is the type main
        // catches.
        throw Failure{exitcode::UnitFailed, failure.message};
    }
    return exitcode::Done;
}

} // namespace

// The application object comes first, because the timer, the argument list and applicationDirPath
// need it. mid(1) drops the program's own name.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vesk-cli"));
    vesk::markRunning();
    try {
        return run(app.arguments().mid(1));
    } catch (const Failure &failure) {
        return failWith(failure, jsonWanted(app.arguments().mid(1)));
    }
}
