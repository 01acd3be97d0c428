// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/portwatch.h"
#include "unit/unitscan.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace vesk::web {

// Looks for units on COM firstPort up to COM 64 until it finds one:
//
//   scan --none found--> pause RescanMs --> scan ...
//     \--one or more found--> each handed to found(); the search ends
//
// A unit found once reconnects by itself (UnitConnection), so the search is only for a site
// whose unit was not plugged in when the server started. Scans stay RescanMs apart, longer than
// PortWatch's interval: a scan opens every port, and opening one resets what hangs on it.
class UnitSearch : public QObject {
    Q_OBJECT
public:
    using MakePort = std::function<std::unique_ptr<SerialPort>()>;
    using Found = std::function<void(std::unique_ptr<UnitConnection> unit)>;
    using Say = std::function<void(const QString &line)>;

    static constexpr int RescanMs = 5 * PortLookIntervalMs;

    UnitSearch(MakePort makePort, int firstPort, Found found, Say say, QObject *parent = nullptr);

    // Scans now; schedules the next scan while none is found. True when a unit was found.
    bool scan();
    bool searching() const { return m_timer.isActive(); }

private:
    MakePort m_makePort;
    int m_firstPort;
    Found m_found;
    Say m_say;
    QTimer m_timer;
    bool m_toldNone = false;
};

} // namespace vesk::web
