#pragma once

#include "state/sharedstate.h"

#include <QString>

#include <optional>

namespace vesk {

// Most characters one read of the receive handler takes.
inline constexpr int ReadLength = 256;

// Where an echo reply puts the caret of the echo box: after this many characters, or at the
// end of a shorter text.
inline constexpr int EchoCaretPosition = 1000;

// What one read changes in the main window's controls; an empty optional leaves a control as
// it is. The window code only applies these.
struct WindowTexts {
    std::optional<QString> deviceLine; // Label2 of the main window
    std::optional<QString> speedBox;   // Text4
    std::optional<QString> echoBox;    // Text5
    std::optional<int> echoCaret;      // caret of Text5, set with echoBox
};

// Interprets one read of the receive handler: the identification line when the read begins,
// after any line noise, with "QZ", or with the model form "DA", two digits and a blank
// ("DA10 v1.23 S/N : 50731 "); otherwise a run of reply records. Updates the shared values and
// returns the window texts to apply. Never fails: values that do not fit keep what they held.
WindowTexts interpretRead(const QString &received, SharedState &shared, MainValues &main);

// Line noise: a control character (line ends included), DEL, or a character above U+007E. A
// record begins with "#" and the identification line with a letter, so neither begins with
// one; a unit or its USB adapter sends such a byte at reset (00, F0, 7F), and a noisy port one
// at any time. The noise in front of an identification line does not hide it.
bool isLineNoise(QChar c);

// What one reply record answers: its letter and, for "#J" and "#K", the slot index (as the
// receive handler takes it; -1 for other letters). Empty when the line holds no record.
struct RecordKey {
    QChar letter;
    int slot = -1;
};
std::optional<RecordKey> recordKeyOf(QStringView record);

// True when a read is taken as the identification line, line noise in front of it skipped.
bool isIdentificationLine(QStringView received);

// The repeat interval a "#K" payload carries (slot digit, then the interval), as a 32-bit
// value: the unit stores intervals up to 65535, beyond the 16-bit value the window keeps.
// Empty when it does not fit.
std::optional<qint32> slotRepeatOf(QStringView payload);

// The main window's device line for the current identity and port.
QString deviceLineText(const SharedState &shared);

// The initial text of the main window's device line, before any device identified itself.
QString initialDeviceLineText();

} // namespace vesk
