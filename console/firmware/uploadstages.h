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

// The text shown while the read-back has run elapsedMs of its estimate: "Erasing and checking
// device memory...", "Set device registers...", "Saving old configuration...", then
// "Preparing upload package..." until it ends.
QString readBackStageText(qint64 elapsedMs, int estimateMs);

// The text shown while the write run has run elapsedMs of its estimate: "Uploading...0%" up
// to "Uploading...82%". "Uploading..100%" belongs to a write that has succeeded.
QString uploadStageText(qint64 elapsedMs, int estimateMs);
QString uploadDoneText();

} // namespace vesk
