// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace vesk {

// Checks a chosen firmware file before anything is touched: it must be readable and a
// well-formed Intel HEX image that fits the flash. True with the image's size in bytes (up to
// its highest written address); false with a plain reason.
bool checkFirmwareFile(const QString &path, qint64 *imageBytes, QString *why);

// True when the file opens for reading (a missing file, a folder or one without access gives
// false).
bool fileExists(const QString &path);

} // namespace vesk
