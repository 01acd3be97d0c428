// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QCoreApplication;

namespace vesk {

// SIGTERM, SIGINT and SIGHUP end the event loop of app instead of the process, so that what a
// program holds is let go as its objects go: the serial port is closed properly (its exclusive
// use given up, or the next user of the device gets "in use"), the server's keying logs written
// out. A second signal while the loop winds down ends the process at once. Not on Windows.
bool quitOnStopSignals(QCoreApplication &app);

} // namespace vesk
