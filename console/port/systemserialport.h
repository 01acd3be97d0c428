// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The serial port of the system the program runs on, class SystemSerialPort: the SerialPort
// contract plus openSystemName(). The build picks one backend: the Win32 communications API on
// Windows, QSerialPort elsewhere.
#ifdef Q_OS_WIN
#include "port/win32serialport.h"
#else
#include "port/qtserialport.h"
#endif

#include <memory>

namespace vesk {

// Without opening it: why this user may not open the device systemName, in plain words with the
// fix; empty when the access rights allow it.
QString accessProblem(const QString &systemName);

// The port the program uses: COM numbers resolved beside the program folder.
std::unique_ptr<SerialPort> createSystemSerialPort(const QString &programFolder);

} // namespace vesk
