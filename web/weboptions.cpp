// SPDX-License-Identifier: GPL-3.0-or-later
#include "weboptions.h"

#include "port/terminal.h"
#include "protocol/inputrules.h"
#include "state/sharedstate.h"
#include "state/suggestion.h"

#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace vesk::web {

namespace {

// knownOptions() searches this text for option names, so an option left out here is not suggested
// for a typing error. The last line has no line break and the group's help is appended straight
// after it, so that text has to begin with its own.
const char *Help =
    "Usage: vesk-web [--listen ADDR:PORT] [--port N]... [--device PATH]...\n"
    "                [--tls-cert FILE --tls-key FILE] [--timeout S] [--data-folder DIR]\n"
    "                [--public-url URL] [--trusted-proxy ADDR] [--silence-after S]\n"
    "                [--mqtt URL [--site NAME] [--mqtt-user NAME] [--mqtt-commands] | --fleet]\n"
    "       vesk-web --set-password | --new-token | --list-tokens | --revoke-token ID\n"
    "       vesk-web --set-mqtt-password | --version\n"
    "       vesk-web --forget-unit SERIAL --mqtt URL --site NAME [--mqtt-user NAME]\n"
    "Serves the units' console to browsers and scripts (JSON API under /api/, live events\n"
    "on the WebSocket /api/events). Listens on 127.0.0.1:8080 unless --listen opens another\n"
    "address; an address other than loopback needs a password (--set-password) first.\n"
    "Started without one, it logs a set-up code: with it, the page opened on this machine\n"
    "sets the first password.\n"
    "Without --port and --device, every unit from the configured COM port up to COM64 is\n"
    "used; a unit given by --device is numbered 65, 66, ... in the order given.\n"
    "\n"
    "Options:\n"
    "  --listen ADDR:PORT    the address to serve on (127.0.0.1:8080; [::1]:8080 for IPv6)\n"
    "  --port N              serve the unit on COM N (1 to 255); may be given more than once\n"
    "  --device PATH         serve the unit on this serial device; may be given more than once\n"
    "  --tls-cert FILE       serve HTTPS with this certificate (PEM), together with --tls-key\n"
    "  --tls-key FILE        the certificate's private key (PEM)\n"
    "  --public-url URL      the address browsers open when a reverse proxy serves the page\n"
    "                        (https://beacon.example/): its origin is accepted, its host\n"
    "                        named, and cookies carry Secure when it is https\n"
    "  --trusted-proxy ADDR  the reverse proxy's address: its X-Forwarded-For names the\n"
    "                        client (for the login throttle and the log); nobody else's is\n"
    "                        believed\n"
    "  --timeout S           how long to wait for each reply of a unit, in seconds (2)\n"
    "  --data-folder DIR     where the password hash, the token hashes and the units' keying\n"
    "                        logs live (the user's data folder)\n"
    "  --silence-after S     a beacon that keys nothing for S seconds is silent (1 to 604800;\n"
    "                        by default its longest repeat interval and longest message at\n"
    "                        its speed, with a margin)\n"
    "  --set-password        read a new password from the terminal or standard input, store\n"
    "                        its salted hash and end\n"
    "  --new-token           make a token for scripts (Authorization: Bearer), print it once,\n"
    "                        store only its hash and end (its id goes to standard error)\n"
    "  --list-tokens         list the tokens: each one's id and when it was made\n"
    "  --revoke-token ID     remove the token ID; its WebSockets are closed\n"
    "  -h, --help            show this help and end\n"
    "  --version             show the version and end";

// 604800 seconds, seven days. The help text spells the number out, so both have to change
// together.
constexpr int MaxSilenceAfterSeconds = 7 * 24 * 3600;

// A usage error: no options, exit code 2, and the program's name before the message.
WebOptionsOutcome bad(const QString &message)
{
    return {std::nullopt, 2, QStringLiteral("vesk-web: ") + message};
}

bool parseListen(const QString &text, WebOptions &options)
{
    // The brackets stay outside the first group because QHostAddress takes an IPv6 address without
    // them. The last colon separates the port, since digits alone may follow it.
    static const QRegularExpression form(QStringLiteral("^\\[?([^\\]]+?)\\]?:([0-9]{1,5})$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return false;
    const QHostAddress address(match.captured(1));
    const int port = match.captured(2).toInt();
    // A host name such as "localhost" gives a null address and is refused, as nothing is looked
    // up. Five digits can reach 99999, hence the upper bound before the cast to quint16: 70000
    // would otherwise wrap to 4464.
    if (address.isNull() || port > 65535)
        return false;
    options.address = address;
    options.port = quint16(port);
    return true;
}

// Reads one line with the terminal's echo off and returns it as UTF-8 without its line end.
// Standard input has to be a terminal, which runSetPassword() checks first. The prompt goes to
// standard error, keeping standard output free.
QByteArray readHidden(const char *prompt)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios old{};
    tcgetattr(STDIN_FILENO, &old);
    // The changed settings are a copy, so that the old ones can be put back exactly after the line
    // is read.
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    const QString line = QTextStream(stdin).readLine();
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    // The user's Enter was not echoed, so the cursor still stands behind the prompt.
    std::fputs("\n", stderr);
    return line.toUtf8();
}

// The options whose next argument is their value. One handled below but missing here would get an
// empty value, and its real value would then be read as an option of its own.
const QStringList ValueOptions{"--listen",        "--port",        "--device",
                               "--tls-cert",      "--tls-key",     "--timeout",
                               "--data-folder",   "--public-url",  "--trusted-proxy",
                               "--silence-after", "--revoke-token"};

// Every option the help names, the group's too: for the one a mistyped option was meant to be.
QStringList knownOptions(const OptionGroup *more)
{
    // Taken from the help text itself, so there is no second list to keep. In "--tls-cert FILE"
    // the match stops at the space, which leaves the placeholder out; "-h" has a single dash and
    // is not found.
    QStringList known;
    static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
    const QString help = QLatin1String(Help) + (more ? more->help() : QString());
    for (const auto &match : option.globalMatch(help))
        known.append(match.captured());
    // The help names many options twice, in the usage lines and in the list.
    known.removeDuplicates();
    return known;
}

} // namespace

// Goes through the arguments once and stops at the first error, help or version request. The list
// must not hold the program's name, since the first entry is already read as an option. A repeated
// --port or --device adds a unit, while a repeated single value replaces the earlier one.
WebOptionsOutcome parseWebOptions(const QStringList &arguments, OptionGroup *more)
{
    WebOptions options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &option = arguments[i];
        // The group is asked as well, as the loop has to know whether to skip the next argument
        // before it knows who handles the option.
        const bool takesValue = ValueOptions.contains(option) || (more && more->takesValue(option));
        if (takesValue && i + 1 >= arguments.size())
            return bad(option + QStringLiteral(" needs a value"));
        // Moves i past the value: with "--port 3 --timeout 5" the loop sees i as 0 and then 2. The
        // value is taken as it stands, even when it begins with dashes.
        const QString value = takesValue ? arguments[++i] : QString();
        // Ends the parsing at once with exit code 0, so later arguments are not checked; an error
        // further left has already been returned.
        if (option == QLatin1String("--help") || option == QLatin1String("-h"))
            return {std::nullopt, 0, QLatin1String(Help) + (more ? more->help() : QString())};
        if (option == QLatin1String("--version"))
            return {std::nullopt, 0, QStringLiteral("vesk-web ") + appVersionText()};
        if (option == QLatin1String("--listen")) {
            if (!parseListen(value, options))
                return bad(QStringLiteral("--listen %1: give ADDRESS:PORT, as 127.0.0.1:8080 "
                                          "or [::1]:8080")
                               .arg(value));
        } else if (option == QLatin1String("--port")) {
            const auto com = checkComPort(value);
            if (!com)
                return bad(com.error);
            options.comPorts.append(*com);
        } else if (option == QLatin1String("--device")) {
            options.devices.append(value);
        } else if (option == QLatin1String("--tls-cert")) {
            options.tlsCert = value;
        } else if (option == QLatin1String("--tls-key")) {
            options.tlsKey = value;
        } else if (option == QLatin1String("--public-url")) {
            // Strict parsing refuses a malformed address instead of correcting it.
            // "beacon.example" without a scheme parses as a path and has no host, so it fails the
            // test below, as does an address with a user name in it.
            options.publicUrl = QUrl(value, QUrl::StrictMode);
            const QString scheme = options.publicUrl.scheme();
            if (!options.publicUrl.isValid() || options.publicUrl.host().isEmpty() ||
                (scheme != u"https" && scheme != u"http") ||
                !options.publicUrl.userInfo().isEmpty())
                return bad(QStringLiteral("--public-url %1: give the address browsers open, "
                                          "as https://beacon.example/")
                               .arg(value));
        } else if (option == QLatin1String("--trusted-proxy")) {
            options.trustedProxy = QHostAddress(value);
            // Just an IP address gives a non-null result; a host name is refused.
            if (options.trustedProxy.isNull())
                return bad(QStringLiteral("--trusted-proxy %1: give the proxy's IP address, as "
                                          "127.0.0.1")
                               .arg(value));
        } else if (option == QLatin1String("--data-folder")) {
            options.dataFolder = value;
        } else if (option == QLatin1String("--timeout")) {
            const auto timeout = checkTimeout(value);
            if (!timeout)
                return bad(timeout.error);
            // Seconds become whole milliseconds: 2 gives 2000, the same as the default in
            // WebOptions.
            options.replyTimeoutMs = int(*timeout * 1000);
        } else if (option == QLatin1String("--silence-after")) {
            bool ok = false;
            const int seconds = value.toInt(&ok);
            // toInt() gives 0 for text that is no number or does not fit an int; ok tells that
            // case apart. The message shows at most 32 characters of the value.
            if (!ok || seconds < 1 || seconds > MaxSilenceAfterSeconds)
                return bad(QStringLiteral("--silence-after %1: give whole seconds from 1 to %2")
                               .arg(value.left(32))
                               .arg(MaxSilenceAfterSeconds));
            options.silenceAfterMs = seconds * 1000LL;
        } else if (option == QLatin1String("--set-password")) {
            // The action options are just noted here; nothing is read, stored or printed during
            // parsing.
            options.setPassword = true;
        } else if (option == QLatin1String("--new-token")) {
            options.newToken = true;
        } else if (option == QLatin1String("--list-tokens")) {
            options.listTokens = true;
        } else if (option == QLatin1String("--revoke-token")) {
            options.revokeToken = value.toLatin1();
        } else if (more && more->takes(option)) {
            // Asked after the program's own options, so a group cannot take over one of those
            // names. An empty text from apply() means the option was accepted.
            if (const QString why = more->apply(option, value); !why.isEmpty())
                return bad(why);
        } else {
            return bad(QStringLiteral("unknown option %1%2 (see vesk-web --help)")
                           .arg(option, didYouMean(option, knownOptions(more))));
        }
    }
    // Tested after the loop because the two may come in either order. Both empty means no
    // certificate was given; one alone is an error.
    if (options.tlsCert.isEmpty() != options.tlsKey.isEmpty())
        return bad(QStringLiteral("--tls-cert and --tls-key go together"));
    // The group's last check needs the whole command line: it is told whether units were chosen by
    // --port or --device.
    if (const QString why =
            more ? more->finish(!options.comPorts.isEmpty() || !options.devices.isEmpty())
                 : QString();
        !why.isEmpty())
        return bad(why);
    return {options, 0, {}};
}

// Returns 0 when stored, 2 when the input is not acceptable and 1 when storing fails. The messages
// go to standard error.
int runSetPassword(Credentials &credentials)
{
    QByteArray password;
    if (isTerminal(stdin)) {
        password = readHidden("New password: ");
        // The second entry catches a typing error that the missing echo hides; on a difference
        // nothing has been stored yet.
        if (readHidden("Again: ") != password) {
            std::fputs("vesk-web: the two entries differ; nothing was changed\n", stderr);
            return 2;
        }
    } else {
        password = QTextStream(stdin).readLine().toUtf8();
    }
    // Typed and piped passwords both pass this check before anything is stored; an empty text
    // means no objection.
    if (const QString problem = passwordProblem(password); !problem.isEmpty()) {
        std::fputs(("vesk-web: " + problem + "\n").toLocal8Bit().constData(), stderr);
        return 2;
    }
    QString why;
    if (!credentials.setPassword(password, &why)) {
        std::fputs(("vesk-web: " + why + "\n").toLocal8Bit().constData(), stderr);
        return 1;
    }
    std::fputs(("vesk-web: password stored in " + credentials.passwordPath() + "\n")
                   .toLocal8Bit()
                   .constData(),
               stderr);
    return 0;
}

// An empty token is the sign of failure, with the reason in why. This is the one time the token
// can be shown, because just its hash is stored.
int runNewToken(Credentials &credentials)
{
    QString why;
    const QByteArray token = credentials.newToken(&why);
    if (token.isEmpty()) {
        std::fputs(("vesk-web: " + why + "\n").toLocal8Bit().constData(), stderr);
        return 1;
    }
    std::fputs((token + "\n").constData(), stdout);
    // On standard error, so that TOKEN=$(vesk-web --new-token) keeps the token alone.
    std::fputs(("vesk-web: token added (its hash only) to " + credentials.tokensPath() +
                "; a server with another data folder does not know it; its id is " +
                QString::fromLatin1(Credentials::tokenId(token)) + "\n")
                   .toLocal8Bit()
                   .constData(),
               stderr);
    return 0;
}

// Prints a line per token, the id and the date two spaces apart. With no tokens it prints nothing
// and still returns 0.
int runListTokens(const Credentials &credentials)
{
    for (const Credentials::Token &token : credentials.tokens()) {
        // The dash keeps the second column filled for a token without a date, so scripts can split
        // the line the same way.
        const QString created = token.created.isEmpty() ? QStringLiteral("-") : token.created;
        std::fputs((token.id + "  " + created.toLatin1() + "\n").constData(), stdout);
    }
    return 0;
}

// Returns 2 with the reason when the token cannot be removed. The confirmation goes to standard
// error, so standard output stays empty.
int runRevokeToken(Credentials &credentials, const QByteArray &id)
{
    QString why;
    if (!credentials.revokeToken(id, &why)) {
        std::fputs(("vesk-web: " + why + "\n").toLocal8Bit().constData(), stderr);
        return 2;
    }
    std::fputs(("vesk-web: token " + id + " revoked\n").constData(), stderr);
    return 0;
}

} // namespace vesk::web
