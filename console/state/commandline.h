// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// What the console prints for its command line before it creates any window or opens any
// port: the help for -h or --help, the version for --version, nothing otherwise. Other
// arguments are left to Qt (e.g. -platform) and otherwise ignored, as they always were.
std::optional<QString> earlyReply(const QStringList &arguments);

// Prints the early reply for the program's arguments (argv[0] is the program) to standard
// output; true when there was one, and the program should then end.
bool answerEarly(int argc, char *argv[]);

} // namespace vesk
