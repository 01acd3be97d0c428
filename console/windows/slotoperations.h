// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/sharedstate.h"
#include "windows/commandlink.h"

#include <QObject>

#include <functional>

class QInputMethodEvent;
class QLineEdit;

namespace vesk {

// The main window's controls that the memory-slot, Save and Send operations use.
struct SlotControls {
    QLineEdit *text1 = nullptr;                      // message text
    QLineEdit *text2 = nullptr;                      // repeat interval
    QLineEdit *text3 = nullptr;                      // tone frequency
    QLineEdit *text4 = nullptr;                      // speed
    std::function<void(int index, bool on)> setLamp; // lamp Shape2 index on/off
};

// The main window's working operations: select a memory slot, Save, Send, and the key rules
// of the message and tone-frequency boxes. The main window owns one and connects its buttons.
class SlotOperations : public QObject {
    Q_OBJECT
public:
    SlotOperations(SharedState &shared, MainValues &main, CommandLink &link, SlotControls controls,
                   QObject *parent = nullptr);

    void selectSlot(int index); // Command1 index 0..3
    void save();                // Command4
    void send();                // Command5, Enter in Text1 or Text3

protected:
    // Text1: every typed character upper-cased, Enter swallowed and Send run.
    // Text3: Enter swallowed and Send run.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool upperCaseComposed(QObject *box, QInputMethodEvent *event);
    void lightSlotLamp(int index); // lamps 0..3 off, then lamp index on (none when outside 0..3)
    void setLamp(int index, bool on);

    SharedState &m_shared;
    MainValues &m_main;
    CommandLink &m_link;
    SlotControls m_controls;
};

} // namespace vesk
