// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QIODevice;

namespace vesk {

struct Settings {
    qint16 comPort = 2;
    qint32 uploadBaud = 57600;
    friend bool operator==(const Settings &, const Settings &) = default;
};

// Reads the settings file's first five lines: a line ends at CR, and an LF right after that CR
// belongs to the line end (a lone LF is an ordinary character). Line 1 from its tenth character,
// at most 50 characters, gives the port; lines 2-4 must be present; line 5 whole gives the
// baud rate. Any failure (fewer than five lines, a number out of range, an unreadable device)
// gives both defaults. Reads the device as a stream with bounded memory and stops as soon as
// both values are known, so a file of any size or content is safe.
Settings readSettings(QIODevice &device);
Settings readSettings(const QByteArray &content);
Settings readSettingsFile(const QString &path); // missing or unreadable file: defaults

// The settings file's name, in the program's folder.
inline constexpr const char *SettingsFileName = "VESK.INI";

} // namespace vesk
