// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/toolrunner.h"
#include "port/systemserialport.h"
#include "state/commandline.h"
#include "state/runningmark.h"
#include "state/services.h"
#include "state/sharedstate.h"
#include "state/stopsignals.h"
#include "windows/firmwareopener.h"
#include "windows/fonts.h"
#include "windows/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (vesk::answerEarly(argc, argv))
        return 0;
    QApplication app(argc, argv);
    vesk::markRunning();
    vesk::useWindowFonts();
    vesk::SharedState shared;
    vesk::SystemServices services;
    vesk::ProcessToolRunner runner; // outlives the windows that use it
    vesk::Form1 form1(shared, services, vesk::createSystemSerialPort(services.folders().ports));
    vesk::attachFirmwareWindow(form1, shared, services, runner);

    if (!form1.startUp())
        return 0;
    form1.show();
#ifndef Q_OS_WIN
    // Ended by the session or a terminal: the windows close and the port is let go properly.
    // Not during the start-up, whose waits and connection-error window would hold the signal
    // until they end: a signal then ends the program at once, as before.
    vesk::quitOnStopSignals(app);
#endif
    return app.exec();
}
