// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/sharedstate.h"
#include "windows/commandlink.h"

#include <QDialog>

#include <array>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace vesk {

// The configuration window: output mode, speed-controller direction, the device line, and the
// way to the firmware update window. Created once by the main window, then hidden and shown.
class Form2 : public QDialog {
    Q_OBJECT
public:
    Form2(SharedState &shared, CommandLink &link, QWidget *parent = nullptr);

    // Called by "FW   Upgrade"; shows the firmware update window modally.
    void setFirmwareWindowOpener(std::function<void()> open);

    // Activate: the device line, the options and the check box rebuilt from the shared values.
    // Runs at every showing of the window and on the return from the firmware window, not on
    // other activations (another program, a message box), which would undo an unsaved tick.
    void refresh();

    QCheckBox *Check1 = nullptr;
    std::array<QRadioButton *, 5> Option1{};
    QLabel *Label1 = nullptr; // device line
    QLabel *Label2 = nullptr;
    QPushButton *Command1 = nullptr; // Exit
    QPushButton *Command2 = nullptr; // Save
    QPushButton *Command3 = nullptr; // FW Upgrade

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void save();            // Command2: "H" flag, "G" mode, "Q", then hide
    void exitWindow();      // Command1: hide, nothing sent
    void upgradeFirmware(); // Command3

    SharedState &m_shared;
    CommandLink &m_link;
    std::function<void()> m_openFirmwareWindow;
    QButtonGroup *m_options = nullptr;
};

} // namespace vesk
