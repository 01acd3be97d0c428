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

private:
    QStringList wineOrder() const;

    QString m_programFolder;
    QString m_deviceRoot;
};

} // namespace vesk
