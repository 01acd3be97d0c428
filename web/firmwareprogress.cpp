// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmwareprogress.h"

#include "firmware/uploadstages.h"

#include <algorithm>

namespace vesk::web {

// Turns the percent of one step into the percent of the whole run, weighting the read-back and the
// write by their estimated milliseconds, and packs both into the progress event.
FirmwareProgress::FirmwareProgress(qint64 imageBytes, qint32 baud)
    : m_readBackMs(readBackEstimateMs()),
      m_writeMs(imageBytes > 0 ? writeEstimateMs(imageBytes, baud) : 0)
{
}

int FirmwareProgress::runPercent(FirmwareStep step, int stepPercent) const
{
    const qint64 percent = std::clamp(stepPercent, 0, 100);
    // At least 1, so the division below is defined when both estimates are 0.
    const qint64 whole = std::max<qint64>(m_readBackMs + m_writeMs, 1);
    // With estimates of 30000 and 90000 ms, a write at 50 percent gives 30000 + 45000 = 75000 of
    // 120000, shown as 62; a read-back at 40 percent gives 12000, shown as 10.
    const qint64 done = step == FirmwareStep::ReadBack ? m_readBackMs * percent / 100
                                                       : m_readBackMs + m_writeMs * percent / 100;
    return int(std::min<qint64>(done * 100 / whole, 100));
}

QString FirmwareProgress::stage(FirmwareStep step)
{
    return step == FirmwareStep::ReadBack
               ? QStringLiteral("Reading the present firmware back into the backup...")
               : QStringLiteral("Writing the new firmware and checking it...");
}

QJsonObject FirmwareProgress::event(int number, FirmwareStep step, int stepPercent) const
{
    return {{"event", "firmware"},
            {"port", number},
            {"step", step == FirmwareStep::ReadBack ? "read-back" : "write"},
            {"percent", stepPercent},
            {"run_percent", runPercent(step, stepPercent)},
            {"stage", stage(step)}};
}

} // namespace vesk::web
