// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace vesk {

// Strict checks of values a user gives outside the windows (a command line, a script, a memory
// file). Where the windows replace an out-of-range value silently, these refuse it: the result
// holds either the value or an error that names the value and the allowed range. A number is
// plain decimal digits with an optional "." and fraction: no sign, blank, exponent or ",".
template <typename T> struct Checked {
    std::optional<T> value;
    QString error; // empty when value is set

    explicit operator bool() const { return value.has_value(); }
    const T &operator*() const { return *value; }
};

Checked<int> checkSlot(QStringView text);   // memory 1 to 4
Checked<int> checkRepeat(QStringView text); // whole seconds, above 0 and below 65536
// A repeat interval as a unit holds it, in a memory file: 0 (the memory never repeats) too.
Checked<int> checkHeldRepeat(QStringView text);
Checked<double> checkTone(QStringView text);     // Hz, above 50 and below 10000
Checked<double> checkSpeed(QStringView text);    // above 0 and below 3000
Checked<int> checkOutputMode(QStringView text);  // 1 to 5
Checked<bool> checkReverse(QStringView text);    // "on" or "off"
Checked<QString> checkMessage(QStringView text); // at most 60 printable wire characters
Checked<int> checkSeconds(QStringView text);     // a duration: whole seconds, 1 to 86400
Checked<double> checkTimeout(QStringView text);  // a reply bound: above 0, at most 600 s
Checked<int> checkComPort(QStringView text);     // COM 1 to 255

// The highest COM number a user may name (--port, the settings file's scan start); Windows
// numbers a new USB adapter with the next free number, so numbers far above 64 are common.
inline constexpr int HighestComPort = 255;

// The same checks for values that are already numbers (read from the unit or a file).
QString repeatError(qint64 seconds);
QString toneError(double hz);
QString speedError(double speed);
QString outputModeError(qint64 mode);

// A control character: below U+0020 (C0), U+007F, or U+0080 to U+009F (C1). None reaches a
// unit: a NUL or an escape in a memory cuts or garbles what it keys, a line end ends the command
// early, and a C1 byte is a control to the unit's firmware as much as a C0 one.
bool isControlCharacter(QChar c);

// A message character the wire carries: one byte (U+0000 to U+00FF) that is no control
// character.
bool isWireCharacter(QChar c);

// The allowed-range texts used in errors and help.
inline constexpr const char *SlotRange = "1 to 4";
inline constexpr const char *RepeatRange = "whole seconds from 1 to 65535";
inline constexpr const char *HeldRepeatRange =
    "whole seconds from 0 (the memory never repeats) to 65535";
inline constexpr const char *ToneRange = "above 50 and below 10000 Hz";
inline constexpr const char *SpeedRange = "above 0 and below 3000";
inline constexpr const char *OutputModeRange = "1 to 5";
inline constexpr const char *SecondsRange = "whole seconds from 1 to 86400";
inline constexpr const char *TimeoutRange = "above 0 and at most 600 seconds";
inline constexpr const char *ComPortRange = "1 to 255";

} // namespace vesk
