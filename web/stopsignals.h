// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QCoreApplication;

namespace vesk::web {

// SIGTERM and SIGINT end the event loop of app instead of the process, so that what the server
// holds is written out as its objects go (the keying logs' open messages). A second signal
// while the loop winds down ends the process at once.
bool quitOnStopSignals(QCoreApplication &app);

} // namespace vesk::web
