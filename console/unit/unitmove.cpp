// SPDX-License-Identifier: GPL-3.0-or-later
// The part of a trial that looks for a lost unit on the ports that appeared since the loss.
#include "unit/unitconnection.h"

namespace vesk {

QList<PresentPort> UnitConnection::presentPorts() const
{
    QList<PresentPort> present;
    for (const int comPort : m_port->existingPorts())
        present.append(PresentPort{comPort, m_port->deviceName(comPort)});
    return present;
}

void UnitConnection::rememberPorts()
{
    m_newPorts.reset(presentPorts());
}

// Tries each port that appeared since the loss, the unit's own port closed. A port where the
// lost serial number identifies itself becomes the unit's place; the others are closed again and
// the place stays the unit's own port. A unit that never identified itself, or one reached by
// its device path, is looked for on its own port only.
bool UnitConnection::tryMovedUnit()
{
    const QString serial = m_watch.lostSerial();
    if (serial.isEmpty() || m_place.comPort == 0 || !m_place.device.isEmpty())
        return false;
    const UnitPlace home = m_place;
    bool triedAny = false;
    for (const int comPort : m_newPorts.take(presentPorts())) {
        if (comPort == home.comPort)
            continue;
        m_port->close();
        if (!m_port->open(comPort))
            continue;
        triedAny = true;
        m_place = UnitPlace{comPort, QString()};
        m_pacing->begin(m_place);
        const bool same = m_pacing->waitForIdentification() && unit().serialText == serial;
        if (overtaken(true))
            break;
        if (same) {
            m_movedFrom = home.comPort;
            emit moved(home.comPort, comPort);
            return readyAfterIdentification();
        }
        m_port->close();
    }
    if (triedAny) {
        // The next look opens the unit's own port by its number again.
        m_place = home;
        m_pacing->begin(home);
        m_opened = false;
    }
    return false;
}

} // namespace vesk
