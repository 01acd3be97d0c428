#pragma once

#include "state/sharedstate.h"
#include "windows/commandlink.h"

#include <QDialog>

#include <array>
#include <functional>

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

    QCheckBox *Check1 = nullptr;
    std::array<QRadioButton *, 5> Option1{};
    QLabel *Label1 = nullptr; // device line
    QLabel *Label2 = nullptr;
    QPushButton *Command1 = nullptr; // Exit
    QPushButton *Command2 = nullptr; // Save
    QPushButton *Command3 = nullptr; // FW Upgrade

private:
    SharedState &m_shared;
    CommandLink &m_link;
    std::function<void()> m_openFirmwareWindow;
};

} // namespace vesk
