// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace vesk {

// The firmware file-name rule: a name starting with "41" gives the version shown for it,
// characters 5-6 the major and 7-8 the minor number ("41100123.bin" -> "1.23"); any other
// name gives nothing.
std::optional<QString> firmwareFileVersion(const QString &fileName);

// "." removed from the firmware version, the first three characters kept, zeros in front up
// to four characters: "1.23" -> "0123".
QString versionTag(const QString &firmwareVersion);

// "82" + last two characters of the model + version tag + ".bkp": "DA10", "1.23" ->
// "82100123.bkp".
QString backupName(const QString &deviceModel, const QString &firmwareVersion);

inline constexpr const char *OldBackupName = "oldback.bkp";
inline constexpr const char *RequiredModel = "DA10";

// Joins a folder and a file name with the platform's separator.
QString joinPath(const QString &folder, const QString &fileName);

// The programmer type of both runs. Both types speak STK500 version 1 to the unit's
// bootloader and differ in the reset into it, which the unit does when DTR rises. Elsewhere
// opening the port raises DTR, and "stk500v1" adds nothing. avrdude's Windows serial code opens
// the port with DTR off and "stk500v1" never raises it, so the unit would stay in its
// application: on Windows "arduino", which drops DTR and RTS and raises them again before its
// first sync.
QString programmerType();

// The programmer's arguments, each one element: the read-back of the flash into backupPath
// (always at 57600) and the write of firmwarePath at uploadBaud. port is the port argument
// ("COM3" on Windows, the device path elsewhere).
QStringList readBackArguments(const QString &port, const QString &backupPath);
QStringList writeArguments(const QString &port, qint32 uploadBaud, const QString &firmwarePath);
// The programmer's arguments for a look at the bootloader alone: the same part, protocol, port
// and the read-back's 57600 baud, then "-n" and no operation, so the run only reads the chip's
// signature and succeeds exactly when the bootloader answers.
QStringList probeArguments(const QString &port);

} // namespace vesk
