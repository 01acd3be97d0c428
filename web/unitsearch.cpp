// SPDX-License-Identifier: GPL-3.0-or-later
#include "unitsearch.h"

namespace vesk::web {

// Scans the serial ports for units, hands what it finds to a callback, and keeps rescanning on a
// timer until a scan succeeds.
UnitSearch::UnitSearch(MakePort makePort, int firstPort, Found found, Say say, QObject *parent)
    : QObject(parent), m_makePort(std::move(makePort)), m_firstPort(firstPort),
      m_found(std::move(found)), m_say(std::move(say))
{
    // Single shot, because scan() restarts the timer itself after an empty scan; a successful one
    // leaves it stopped.
    m_timer.setSingleShot(true);
    m_timer.setInterval(RescanMs);
    connect(&m_timer, &QTimer::timeout, this, &UnitSearch::scan);
}

bool UnitSearch::scan()
{
    UnitScan result = scanForUnits(m_makePort, m_firstPort, IdentificationWaitMs);
    // Refused ports are named on the first empty scan and on a successful one, not on each
    // fruitless repeat.
    if (!m_toldNone || !result.units.empty())
        for (const QString &refused : std::as_const(result.refused))
            m_say(refused);
    if (result.units.empty()) {
        if (!m_toldNone)
            m_say(QStringLiteral("no unit found on COM%1 to COM%2; looking again every %3 s")
                      .arg(m_firstPort)
                      .arg(LastComPort)
                      .arg(RescanMs / 1000));
        m_toldNone = true;
        m_timer.start(); // counted from the end of this scan
        return false;
    }
    for (auto &unit : result.units)
        m_found(std::move(unit));
    return true;
}

} // namespace vesk::web
