// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/uploadstages.h"

#include <algorithm>
#include <array>

namespace vesk {

namespace {

struct Stage {
    int share; // the stage's start, in thousandths of the estimate
    const char *text;
};

// Shares of the read-back follow the original fixed sequence (6, 2, 4 and 8 of 20 seconds).
constexpr std::array<Stage, 4> ReadBackStages{{
    {0, "Erasing and checking device memory..."},
    {300, "Set device registers..."},
    {400, "Saving old configuration..."},
    {600, "Preparing upload package..."},
}};

constexpr std::array<Stage, 6> UploadStages{{
    {0, "Uploading...0%"},
    {180, "Uploading...18%"},
    {340, "Uploading...34%"},
    {510, "Uploading...51%"},
    {670, "Uploading...67%"},
    {820, "Uploading...82%"},
}};

// Serial bits per byte (start, 8 data, stop) and the protocol's framing and turn-around,
// taken as a quarter on top of the bare transfer.
constexpr qint64 BitsPerByte = 10;
constexpr qint64 OverheadPercent = 125;
// Opening the port, the reset of the device and the handshake. A run that has come through it
// without complaint is under way.
constexpr qint64 StartupMs = 1500;
// The most of its estimate a run is shown to have done before it has ended well.
constexpr qint64 ShownPermilleLimit = 900;

constexpr int MinimumRunLimitMs = 120 * 1000;
// Keeps estimates for absurd baud rates from the settings file within range.
constexpr qint64 LongestEstimateMs = 3600 * 1000;

int transferMs(qint64 bytes, qint32 baud)
{
    const qint64 safeBaud = std::max<qint64>(baud, 300);
    const qint64 ms = StartupMs + bytes * BitsPerByte * 1000 * OverheadPercent / 100 / safeBaud;
    return int(std::min(ms, LongestEstimateMs));
}

template <std::size_t N>
QString stageText(const std::array<Stage, N> &stages, qint64 elapsedMs, int estimateMs)
{
    const qint64 estimate = std::max(estimateMs, 1);
    const qint64 reached = std::max<qint64>(elapsedMs, 0) * 1000 / estimate;
    const char *text = stages.front().text;
    for (const Stage &stage : stages) {
        if (reached >= stage.share)
            text = stage.text;
    }
    return QString::fromLatin1(text);
}

} // namespace

int readBackEstimateMs()
{
    return transferMs(FlashSize, ReadBackBaud);
}

int writeEstimateMs(qint64 imageBytes, qint32 baud)
{
    // Written once and read back once for the verification.
    const qint64 bytes = std::clamp<qint64>(imageBytes, 0, FlashSize);
    return transferMs(2 * bytes, baud);
}

int runLimitMs(int estimateMs)
{
    return std::max(MinimumRunLimitMs, 4 * estimateMs);
}

RunProgress runProgress(qint64 elapsedMs, bool complained, int estimateMs)
{
    const qint64 transferred = elapsedMs - StartupMs;
    if (complained || transferred <= 0)
        return {};
    const qint64 transferPart = std::max<qint64>(estimateMs - StartupMs, 1);
    const qint64 permille =
        std::min(std::min(transferred, transferPart) * 1000 / transferPart, ShownPermilleLimit);
    return {std::max(estimateMs, 1) * permille / 1000, int(permille / 10)};
}

QString readBackStageText(qint64 elapsedMs, int estimateMs)
{
    return stageText(ReadBackStages, elapsedMs, estimateMs);
}

QString uploadStageText(qint64 elapsedMs, int estimateMs)
{
    return stageText(UploadStages, elapsedMs, estimateMs);
}

QString uploadDoneText()
{
    return QStringLiteral("Uploading..100%");
}

} // namespace vesk
