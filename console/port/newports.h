// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace vesk {

// A port as the system shows it at one moment: its COM number and the device it names.
struct PresentPort {
    int comPort = 0;
    QString device;
};

// The ports that appeared since a unit was lost, where it may have come back: a USB adapter
// without a serial number of its own gets another COM number (Linux: another ttyUSB) in another
// socket. A port counts as the same while its number names the same device.
//
// Each port that appeared is offered once: trying a port resets the unit on it, so a port where
// another unit answered is not tried every look. A port that goes away and appears again (the
// adapter plugged in once more) is offered again.
class NewPorts {
public:
    // The unit was lost while these ports were present: none of them is new.
    void reset(const QList<PresentPort> &present);
    // The ports present now that appeared since reset() and were not offered yet, ascending.
    QList<int> take(const QList<PresentPort> &present);

private:
    static QString keyOf(const PresentPort &port);

    QSet<QString> m_known;
};

} // namespace vesk
