// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's start-up on a simulated unit, for tests that cannot answer its windows.
#pragma once

#include "windows/form1.h"
#include "windows/form3.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

namespace vesk::test {

// Form1::startUp(). Should the scan find no unit (on a machine so loaded that the
// identification came too late), the connection-error window it then waits on is answered with
// Exit: the test fails at once instead of hanging until its time limit.
inline bool startUpOnSim(Form1 &form)
{
    QTimer guard;
    guard.setInterval(100);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto *window = qobject_cast<Form3 *>(QApplication::activeModalWidget())) {
            qWarning("the scan found no unit; its connection-error window is answered with Exit");
            window->Command2->click();
        }
    });
    guard.start();
    return form.startUp();
}

} // namespace vesk::test
