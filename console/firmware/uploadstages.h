// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace vesk {

// The progress texts of a firmware update. They advance with the programmer's real runs:
// the texts before the upload while the read-back runs, the upload percentages by the time
// the write run has taken against its estimate.

// The flash the read-back reads and the largest image the write accepts.
inline constexpr int FlashSize = 32 * 1024;

// The baud rate of the read-back run.
inline constexpr qint32 ReadBackBaud = 57600;

// Expected duration of the read-back of the whole flash, and of writing and verifying an image
// of imageBytes at baud. Rough figures for progress only, never a limit by themselves.
int readBackEstimateMs();
int writeEstimateMs(qint64 imageBytes, qint32 baud);

// The bound after which a run of the given estimate is stopped: generous, because the
// programmer's own retries on a silent device take close to a minute.
int runLimitMs(int estimateMs);

// How far a programmer run is shown to have come while it runs. avrdude reports nothing of its
// progress under its "-q -q", so this is an estimate from the time the run has taken, held at
// its start until the run is under way: until it has gone through its start-up (opening the
// port, the unit's reset and the first exchange) without complaint, and for good once it has
// complained (a unit without bootloader, or one at another baud rate, draws avrdude's
// complaints within about a second while it retries for up to a minute). From there it grows
// with the time the transfer has taken against the estimate's transfer part, never past 90 %:
// the rest belongs to a run that has ended well.
struct RunProgress {
    qint64 shownMs = 0; // the part of the estimate shown as done, for the stage texts
    int percent = 0;    // the same in percent of the estimate, 0 to 90
};
RunProgress runProgress(qint64 elapsedMs, bool complained, int estimateMs);

// The text shown while the read-back has run elapsedMs of its estimate: "Erasing and checking
// device memory...", "Set device registers...", "Saving old configuration...", then
// "Preparing upload package..." until it ends.
QString readBackStageText(qint64 elapsedMs, int estimateMs);

// The text shown while the write run has run elapsedMs of its estimate: "Uploading...0%" up
// to "Uploading...82%". "Uploading..100%" belongs to a write that has succeeded.
QString uploadStageText(qint64 elapsedMs, int estimateMs);
QString uploadDoneText();

} // namespace vesk
