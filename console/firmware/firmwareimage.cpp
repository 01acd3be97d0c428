// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/firmwareimage.h"

#include "firmware/intelhex.h"
#include "firmware/uploadstages.h"

#include <QFile>
#include <QFileInfo>

namespace vesk {

namespace {

// An Intel HEX text of a full 32 KB flash is under 100 KB; anything far larger is not one.
constexpr qint64 LargestHexText = 1024 * 1024;

// Returns false so that a check can set its reason and leave in one statement; why may be null.
bool fail(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return false;
}

} // namespace

bool checkFirmwareFile(const QString &path, qint64 *imageBytes, QString *why)
{
    const QFileInfo info(path);
    // A folder fails here too, with the same message as a missing file.
    if (!info.isFile())
        return fail(why, QStringLiteral("The firmware file %1 does not exist.").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(why, QStringLiteral("The firmware file %1 cannot be read: %2")
                             .arg(path, file.errorString()));
    // Tested before reading, so that a huge file chosen by mistake is not loaded into memory.
    if (file.size() > LargestHexText)
        return fail(
            why, QStringLiteral("The firmware file %1 is far too large for the device.").arg(path));
    // The read has its own bound, which holds even if the file grows after the size test.
    const QByteArray text = file.read(LargestHexText + 1);
    HexError error;
    const std::optional<HexImage> image = parseIntelHex(text, FlashSize, &error);
    if (!image) {
        // A line of 0 means that the error belongs to no single line, and the place is left out.
        const QString where =
            error.line > 0 ? QStringLiteral(" (line %1)").arg(error.line) : QString();
        return fail(why, QStringLiteral("The firmware file %1 is not a valid firmware image%2: %3")
                             .arg(path, where, error.reason));
    }
    // A text with nothing but an end record can be well formed and still give the programmer
    // nothing to write.
    if (image->data.isEmpty())
        return fail(why, QStringLiteral("The firmware file %1 holds no data.").arg(path));
    if (imageBytes)
        *imageBytes = image->data.size();
    return true;
}

bool fileExists(const QString &path)
{
    // Asked first, so that the answer for a folder does not depend on how the platform opens one.
    if (QFileInfo(path).isDir())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text);
}

} // namespace vesk
