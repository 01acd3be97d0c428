// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/commandline.h"

#include "state/sharedstate.h"

#include <cstdio>

namespace vesk {

namespace {

// Answers the help and version options on standard output. earlyReply picks the reply from the
// argument list and prints nothing itself; answerEarly builds that list from argv, prints the
// reply and tells its caller whether there was one. This text is converted with fromLatin1, so it
// should stay plain ASCII.
const char *const Help =
    "Usage: vesk [options]\n"
    "Desktop console for the QZ family of serial-attached beacon keyers. It finds the unit on\n"
    "a COM port, shows its model, serial number and firmware, fetches, edits and stores its four\n"
    "message memories, keys typed text out at once, sets its output mode and speed-knob\n"
    "direction, and updates its firmware through avrdude after backing up the old firmware.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Show this help and exit.\n"
    "  --version      Show the version and exit.\n"
    "\n"
    "Files:\n"
    "  VESK.INI       Settings: line 1 gives the COM port the scan starts at (after its first\n"
    "                 nine characters), line 5 the baud rate for writing firmware.\n"
    "  ports/comN     On Linux, pins COM n to a device (usually a symbolic link).\n"
    "  82*.bkp        Backup of the unit's flash, made before new firmware is written;\n"
    "                 oldback.bkp keeps the previous backup of the same name.\n"
    "  avrdude        Taken from beside the program when present there, else from PATH.\n"
    "\n"
    "Each file lies beside the program when the program's folder is writable. Otherwise\n"
    "VESK.INI and the ports folder are still read there when present, and everything else\n"
    "goes to the user's data folder (~/.local/share/vesk on Linux).\n";

} // namespace

std::optional<QString> earlyReply(const QStringList &arguments)
{
    // Only whole arguments match, in this exact case. Help comes first, so "--version -h" prints
    // the help.
    if (arguments.contains(QLatin1String("-h")) || arguments.contains(QLatin1String("--help")))
        return QString::fromLatin1(Help);
    if (arguments.contains(QLatin1String("--version")))
        return QStringLiteral("vesk ") + appVersionText() + QLatin1Char('\n');
    return std::nullopt;
}

bool answerEarly(int argc, char *argv[])
{
    // Built from argv directly, since QCoreApplication::arguments would need an application
    // object.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<QString> reply = earlyReply(arguments);
    if (!reply)
        return false;
    // The converted bytes live until the end of this statement, long enough for fputs; do not keep
    // the pointer beyond it.
    std::fputs(reply->toLocal8Bit().constData(), stdout);
    // Pushes the text out now, whatever way the caller then ends the program.
    std::fflush(stdout);
    return true;
}

} // namespace vesk
