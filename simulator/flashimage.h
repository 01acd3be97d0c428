// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace qzsim {

// The flash the unit starts with when no file is given: an application image from address 0
// with an interrupt vector table, erased space, and a bootloader at the top. Always the same.
QByteArray builtInFlash();

// Reads an Intel HEX file into a full flash of size bytes (unwritten bytes erased, 0xFF).
bool loadFlash(const QString &path, int size, QByteArray &flash, QString &error);
bool saveFlash(const QString &path, const QByteArray &flash, QString &error);

} // namespace qzsim
