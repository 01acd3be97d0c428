// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/newports.h"

#include <algorithm>

namespace vesk {

// Finds ports that were absent at the previous look by comparing sets of keys made of number and
// device. reset() sets the baseline; take() returns the difference and makes the present set the
// next baseline. If COM3 changes from ttyUSB0 to ttyUSB1, its key differs and it counts as new.
QString NewPorts::keyOf(const PresentPort &port)
{
    return QString::number(port.comPort) + QLatin1Char('\n') + port.device;
}

void NewPorts::reset(const QList<PresentPort> &present)
{
    m_known.clear();
    for (const PresentPort &port : present)
        m_known.insert(keyOf(port));
}

QList<int> NewPorts::take(const QList<PresentPort> &present)
{
    QSet<QString> now;
    QList<int> appeared;
    for (const PresentPort &port : present) {
        const QString key = keyOf(port);
        now.insert(key);
        if (!m_known.contains(key))
            appeared.append(port.comPort);
    }
    m_known = now; // what went away is forgotten, so its return is news again
    std::sort(appeared.begin(), appeared.end());
    return appeared;
}

} // namespace vesk
