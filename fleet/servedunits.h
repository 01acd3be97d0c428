// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "topics.h"

#include <QMap>
#include <QString>

namespace vesk::fleet {

// The units a site has served, by topic level, kept in its data folder (file "mqtt-units.json")
// so that a site that starts without one of them still tells the broker that it is away:
//   {"50731": {"port": "COM3", "number": 3, "model": "DA10", "serial": "50731",
//              "firmware": "1.23", "last_keyed": "2026-12-17T10:41:07.380Z"}}
// Each call reads the file afresh, so that a unit "vesk-web --forget-unit" forgot while the
// service ran stays forgotten. At most MaxUnits are kept (a new one past them is not); a file
// over MaxFileBytes, or not of this form, reads as none.
class ServedUnits {
public:
    static constexpr int MaxUnits = 256;
    static constexpr qint64 MaxFileBytes = 256 * 1024;

    // Nothing is kept without a data folder.
    explicit ServedUnits(QString dataFolder);

    QMap<QString, UnitReport> all() const;
    // Keeps (or updates) the unit; false, with why set, when the file cannot be written.
    bool remember(const QString &level, const UnitReport &report, QString *why = nullptr);
    // False when the unit was not known, or the file cannot be written.
    bool forget(const QString &level, QString *why = nullptr);
    QString path() const;

private:
    bool write(const QMap<QString, UnitReport> &units, QString *why) const;

    QString m_dataFolder;
};

} // namespace vesk::fleet
