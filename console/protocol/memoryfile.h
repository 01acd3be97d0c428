// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <variant>

namespace vesk {

// What a unit holds that a user may want to keep: its identity (for reference), its four
// message memories and its parameters.
struct MemorySnapshot {
    struct Memory {
        QString text;   // at most 60 characters the wire carries, blanks kept at both ends
        int repeat = 5; // seconds, 0 (never repeats) to 65535
        friend bool operator==(const Memory &, const Memory &) = default;
    };

    QString model;
    QString serial;
    QString firmware;
    std::array<Memory, 4> memories{};
    double tone = 800;  // Hz
    double speed = 20;  // the speed knob's setting; the unit has no command to change it
    int outputMode = 1; // 1 to 5
    bool reverse = false;

    friend bool operator==(const MemorySnapshot &, const MemorySnapshot &) = default;
};

// A memory file that could not be read: the 1-based line of the first fault (0 when it concerns
// the whole file) and what is wrong with it.
struct MemoryFileError {
    int line = 0;
    QString message;
    QString text() const; // "line N: message", or the message alone for line 0
};

// The memory file: UTF-8 text, one entry a line, a version line first:
//
//   VESK memory file 1
//   model "DA10"
//   serial "50731"
//   firmware "1.23"
//   tone 800
//   speed 20
//   output-mode 1
//   reverse off
//   memory 1 repeat 30 text "VVV DE QZ BEACON"
//   ... memories 2, 3 and 4 alike
//
// A UTF-8 byte-order mark in front of the version line is skipped. Texts stand in double quotes;
// inside them \" is a quote, \\ a backslash and \xHH the character U+00HH (written for control
// characters). Blank lines and lines starting with "#" are ignored, as are blanks around entries; a
// CR before a line end is dropped. Each entry may appear once, in any order after the version line;
// tone, output-mode, reverse and the four memories are required, the identity and speed are
// optional (for reference only).
QByteArray writeMemoryFile(const MemorySnapshot &snapshot);
std::variant<MemorySnapshot, MemoryFileError> readMemoryFile(const QByteArray &content);

// A memory text as the file writes it: in double quotes, with its escapes.
QString quotedMemoryText(const QString &text);

inline constexpr const char *MemoryFileVersionLine = "VESK memory file 1";

} // namespace vesk
