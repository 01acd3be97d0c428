// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/sharedstate.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Most characters one read of the receive handler takes.
inline constexpr int ReadLength = 256;

// Where an echo reply puts the caret of the echo box: after this many characters, or at the
// end of a shorter text.
inline constexpr int EchoCaretPosition = 1000;

// Most characters the echo keeps. A beacon keys day and night, so the idle clearing may never
// come: beyond this the oldest characters give way, and the echo box and the console's memory
// stay the same size however long the unit keys.
inline constexpr int EchoKept = 4000;

// The echo after one echo reply, and where the echo box's caret goes.
struct EchoView {
    QString text;
    int caret = 0;
};

// The echo followed by the payload's first character (nothing is added for an empty payload),
// cut to its last EchoKept characters; the caret at EchoCaretPosition or at the end of a
// shorter text.
EchoView echoAfter(const QString &echo, QStringView payload);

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
bool operator==(const RecordKey &a, const RecordKey &b);

// The record that answers a request line ("K3\r\n" is answered by "#K" of slot 3): its letter
// and, for "J" and "K" followed by a digit, the slot. Empty for an empty line.
std::optional<RecordKey> replyKeyOf(QByteArrayView request);

// The reply records one read of the receive handler holds, cut as it cuts them (each from its
// "#" up to its CR); none when the read is the identification line.
QList<QStringView> recordsOf(QStringView received);

// True when a read is taken as the identification line, line noise in front of it skipped.
bool isIdentificationLine(QStringView received);

// The repeat interval a "#K" payload carries (slot digit, then the interval), rounded to whole
// seconds. The unit stores intervals from 0 to 65535; empty for a number outside that.
std::optional<quint16> slotRepeatOf(QStringView payload);

// The main window's device line for the current identity and port.
QString deviceLineText(const SharedState &shared);

// The initial text of the main window's device line, before any device identified itself.
QString initialDeviceLineText();

} // namespace vesk
