#include "firmware/form4.h"
#include "firmware/toolrunner.h"
#include "port/systemserialport.h"
#include "state/services.h"
#include "state/sharedstate.h"
#include "windows/form1.h"
#include "windows/form2.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    vesk::SharedState shared;
    vesk::SystemServices services;
    vesk::ProcessToolRunner runner; // outlives the windows that use it
    vesk::Form1 form1(shared, services, vesk::createSystemSerialPort(services.programFolder()));

    // The firmware update window is created on first use, over the configuration window that
    // opens it, and afterwards only hidden and shown again.
    vesk::Form4 *form4 = nullptr;
    form1.setFirmwareWindowOpener([&] {
        if (!form4)
            form4 = new vesk::Form4(shared, services, form1, runner, form1.configurationWindow());
        form4->exec();
    });

    if (!form1.startUp())
        return 0;
    form1.show();
    return app.exec();
}
