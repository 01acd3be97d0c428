// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

namespace vesk {

// Every value the console's windows share about the one device and its connection. One
// instance lives for the whole run; nothing is saved when the program ends.
struct SharedState {
    static constexpr int SlotCount = 11; // indices 0..10; the slot buttons use 1..4

    qint16 comPort = 2;        // COM port being tried, then the port in use
    qint32 uploadBaud = 57600; // programmer baud rate for the firmware write run
    QString appVersion;        // "major.minor.revision"
    QString deviceModel;       // first four characters of the identification line
    QString firmwareVersion;
    QString serialText;
    qint16 outputMode = 0; // 1..5 once reported; 0 before
    qint16 speedReverse = 0;
    qint16 speed = 0;
    std::array<QString, SlotCount> slotText{};
    std::array<quint16, SlotCount> slotRepeat{}; // seconds as reported: the unit holds 0..65535
    QString echoText;
    qint16 echoFocused = 0;
    qint16 retryChosen = 0;
};

// The values that belong to the main window but are written by the receive handler and read
// by several operations.
struct MainValues {
    double toneFrequency = 0;
    qint16 deviceFound = 0;
    qint16 idleTicks = 0;
    qint16 currentSlot = 0; // 0: no slot selected yet; then 1..4
};

// The program's own version as "major.minor.revision", each in plain decimal digits.
QString appVersionText();

} // namespace vesk
