// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the main window's own icon as PNG files for the desktop's icon theme, so the installed
// icon is always the one the window shows. Usage: vesk_window_icon <folder> <size>...
// writes <folder>/<size>x<size>/apps/vesk.png for each size.

#include "port/systemserialport.h"
#include "state/services.h"
#include "state/sharedstate.h"
#include "windows/form1.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        std::fputs("usage: vesk_window_icon <folder> <size>...\n", stderr);
        return 2;
    }
    vesk::SharedState shared;
    vesk::SystemServices services;
    // The window is only built, never started: no port is opened and nothing is shown.
    vesk::Form1 window(shared, services, vesk::createSystemSerialPort(QString()));
    const QIcon icon = window.windowIcon();

    for (const QString &text : arguments.mid(1)) {
        const int size = text.toInt();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments.first()).arg(size);
        const QPixmap picture = icon.pixmap(size, size);
        if (size <= 0 || !QDir().mkpath(folder) || picture.width() != size ||
            !picture.save(folder + QStringLiteral("/vesk.png"))) {
            std::fprintf(stderr, "vesk_window_icon: cannot write the %s pixel icon\n",
                         qPrintable(text));
            return 1;
        }
    }
    return 0;
}
