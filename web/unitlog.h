// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "unit/unitconnection.h"

#include <QObject>
#include <QString>

#include <functional>

namespace vesk::web {

// The server's log lines about one unit, for its log (standard error, the journal under
// systemd): why it is waited for (its device and the reason, again whenever the reason
// changes), when it is connected (which unit: another serial number on the same port is said
// so), lost (and why) and moved to another port.
class UnitLog : public QObject {
    Q_OBJECT
public:
    using Say = std::function<void(const QString &line)>;

    // Follows unit, named number, for as long as both live (a child of unit).
    UnitLog(int number, UnitConnection &unit, Say say);

    // Tells that the unit is waited for, with the reason the last connect attempt gives.
    void waiting();

    // Why the last attempt to connect failed: the port did not open (the system's reason),
    // nothing identified itself there in time, or the parameters were not read.
    static QString reason(UnitConnection &unit);

private:
    QString name() const;
    void connected();

    int m_number;
    UnitConnection &m_unit;
    Say m_say;
    QString m_lastSerial;  // the serial number last connected here
    QString m_toldWaiting; // the reason last told for waiting
};

} // namespace vesk::web
