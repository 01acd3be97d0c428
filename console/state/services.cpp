// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/services.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace vesk {

QString SystemServices::programFolder() const
{
    return QCoreApplication::applicationDirPath();
}

Folders SystemServices::folders() const
{
    return foldersInUse(programFolder());
}

bool SystemServices::askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

void SystemServices::showMessage(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title.isEmpty() ? QString(ProgramTitle) : title, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

void SystemServices::exitProgram(int code)
{
    // At once: no further event runs, no window handler continues. Open files and the serial
    // port are released with the process.
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace vesk
