// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/folders.h"

#include <QString>

class QWidget;

namespace vesk {

// The platform services the windows use, behind one seam that tests replace: message boxes,
// ending the program and the program's folder. The serial port and process start have seams of
// their own (port/ and firmware/).
class Services {
public:
    virtual ~Services() = default;

    // Folder holding the program; avrdude is looked for there.
    virtual QString programFolder() const = 0;

    // The folders of the settings file, the "ports" folder and the firmware backups. By default
    // all are the program's folder.
    virtual Folders folders() const { return foldersBesideProgram(programFolder()); }

    // Modal question with Yes and No buttons and no icon; true for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &title, const QString &text) = 0;

    // Modal message with an OK button. An empty title means the program's own title.
    virtual void showMessage(QWidget *parent, const QString &title, const QString &text) = 0;

    // Ends the program at once, also from inside a wait. The real one does not return; a test
    // double records the call and returns.
    virtual void exitProgram(int code) = 0;
};

// The real services: QMessageBox, the executable's folder and the folders chosen for it,
// immediate process exit.
class SystemServices : public Services {
public:
    QString programFolder() const override;
    Folders folders() const override; // beside the program, or the user's data folder
    bool askYesNo(QWidget *parent, const QString &title, const QString &text) override;
    void showMessage(QWidget *parent, const QString &title, const QString &text) override;
    [[noreturn]] void exitProgram(int code) override;
};

// The program's own title, used by messages that name none.
inline constexpr const char *ProgramTitle = "VESK";

} // namespace vesk
