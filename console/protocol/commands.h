// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vesk {

// Longest message text a command carries; longer texts are cut.
inline constexpr int MaxMessageLength = 60;

// One command line: the letter, the first argument directly after it, further arguments each
// after one blank, then CR LF. One byte per character (ISO-8859-1); a character outside it goes
// out as "?".
QByteArray commandLine(char letter, const QStringList &arguments = {});

// The commands the console sends. Numbers are written with numberText().
namespace command {
QByteArray request(char letter); // "L", "M", "N", "O", "T", "Q"
QByteArray slotText(int slot);   // "J" n
QByteArray slotRepeat(int slot); // "K" n
QByteArray playSlot(int slot);   // "P" n
// The text of "C" and "R" goes without its control characters, cut to 60 characters.
QByteArray storeSlot(int slot, double repeat, const QString &text); // "C" n r text (60 chars)
QByteArray toneFrequency(double hz);                                // "F" f
QByteArray sendText(double speed, const QString &text);             // "R" s text (60 chars)
QByteArray speedReverse(int flag);                                  // "H" 0/1
QByteArray outputMode(int mode);                                    // "G" m
} // namespace command

// The ranges the senders guarantee; a value outside is replaced by the substitute.
struct CheckedValue {
    double value;
    bool replaced; // true when the typed value was outside the range
};
CheckedValue checkedToneFrequency(double hz);   // 50 < f < 10000, else 800
CheckedValue checkedRepeatInterval(double sec); // 0 < r < 65536, else 5
CheckedValue checkedSpeed(double speed);        // 0 < s < 3000, else 5

// The exchange of each command letter: whether the unit answers it with a record of the same
// letter, and the pause the window keeps after writing it (0: none). A sender never writes the
// next line sooner than this pause after the previous one.
struct Exchange {
    bool answered;
    int pauseMs;
};
Exchange exchangeOf(char letter);

} // namespace vesk
