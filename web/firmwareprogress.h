// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwareupdate.h"

#include <QJsonObject>
#include <QString>

namespace vesk::web {

// The progress of a firmware run as the page shows it: one bar over the whole run, the
// read-back and the write each taking the share of it that their estimates give, and words for
// the step under way (the window's stage texts follow its fixed sequence, which names an erase
// while the flash is only read back).
class FirmwareProgress {
public:
    // A run that writes an image of imageBytes at baud; without an image (0 bytes) the bar is
    // the read-back's alone.
    FirmwareProgress(qint64 imageBytes, qint32 baud);

    // The whole run's percent when step has come to stepPercent.
    int runPercent(FirmwareStep step, int stepPercent) const;
    static QString stage(FirmwareStep step);
    // The event of the page's WebSocket for that point of the run of unit number.
    QJsonObject event(int number, FirmwareStep step, int stepPercent) const;

private:
    qint64 m_readBackMs;
    qint64 m_writeMs;
};

} // namespace vesk::web
