#pragma once

#include <QString>

class QWidget;

namespace vesk {

// The platform services the windows use, behind one seam that tests replace: message boxes,
// ending the program and the program's folder. The serial port and process start have seams of
// their own (port/ and firmware/).
class Services {
public:
    virtual ~Services() = default;

    // Folder holding the program; the settings file, the "ports" folder, avrdude and the
    // firmware backups live there.
    virtual QString programFolder() const = 0;

    // Modal question with Yes and No buttons and no icon; true for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &title, const QString &text) = 0;

    // Modal message with an OK button. An empty title means the program's own title.
    virtual void showMessage(QWidget *parent, const QString &title, const QString &text) = 0;

    // Ends the program at once, also from inside a wait. The real one does not return; a test
    // double records the call and returns.
    virtual void exitProgram(int code) = 0;
};

// The real services: QMessageBox, the executable's folder, immediate process exit.
class SystemServices : public Services {
public:
    QString programFolder() const override;
    bool askYesNo(QWidget *parent, const QString &title, const QString &text) override;
    void showMessage(QWidget *parent, const QString &title, const QString &text) override;
    [[noreturn]] void exitProgram(int code) override;
};

// The program's own title, used by messages that name none.
inline constexpr const char *ProgramTitle = "VESK";

} // namespace vesk
