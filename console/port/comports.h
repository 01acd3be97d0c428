// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace vesk {

// Which device a COM number names.
//
// Windows: COM n is "COMn".
// Elsewhere: when a folder "ports" lies beside the program, COM n is its entry "comN" (normally a
// link to a device) and no other port exists. Otherwise COM numbers follow Wine's convention:
// ttyS0, ttyS1, ... then ttyUSB0, ... then ttyACM0, ... under the device root, each list counted
// from 0 up to its first missing number, numbered COM1, COM2, ... in that order.
class ComPortNames {
public:
    explicit ComPortNames(QString programFolder, QString deviceRoot = QStringLiteral("/dev"));

    // The system name to open for COM comPort; empty when it names no port.
    QString systemName(int comPort) const;

    // The device the name finally refers to (links followed); the name itself when it cannot
    // be resolved, empty when comPort names no port.
    QString deviceOf(int comPort) const;

    // The COM numbers that name a port now, ascending. Windows: the ports the system lists
    // (systemComPortNames()); elsewhere the entries of the "ports" folder, or the numbers of
    // Wine's convention.
    QList<int> existingPorts() const;

private:
    QStringList wineOrder() const;

    QString m_programFolder;
    QString m_deviceRoot;
};

// The device a user names by path (vesk-cli --device), as a shell user means it: an absolute
// path as it is; a path with a slash in it ("./tty", "links/com2") from currentFolder; a bare
// name ("ttyUSB0") the device of that name under deviceRoot, or, when there is none there but a
// file of that name in currentFolder, that file; a bare name found in neither place is taken
// under deviceRoot, so that the failure names the device meant. On Windows the name is the
// system's own ("COM3") and stays as it is.
#ifdef Q_OS_WIN
// Windows: the names of the serial ports that exist ("COM3", "COM70"), from the registry's
// serial-device map and the system's device names, with duplicates.
QStringList systemComPortNames();
#endif

QString devicePathOf(const QString &given, const QString &currentFolder,
                     const QString &deviceRoot = QStringLiteral("/dev"));

} // namespace vesk
