// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a wait in the main window, clicks Exit during it, and says whether the waiting
// procedure went on afterwards. Run by tst_link_exit with the real services.
#include "fakeserialport.h"

#include "state/services.h"
#include "windows/form1.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    vesk::SharedState shared;
    vesk::SystemServices services;
    vesk::Form1 form(shared, services, std::make_unique<FakeSerialPort>());
    QTimer::singleShot(200, form.Command2, &QPushButton::click);
    std::puts("waiting");
    std::fflush(stdout);
    form.Delay(5000);
    std::puts("the wait went on");
    return 3;
}
