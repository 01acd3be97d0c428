// SPDX-License-Identifier: GPL-3.0-or-later
#include "flashimage.h"

#include "bootloader.h"
#include "firmware/intelhex.h"

#include <QFile>
#include <QSaveFile>

namespace qzsim {

namespace {

// Provides the flash contents a run starts from and can store them again. One function builds a
// repeatable image in memory; the others convert between a QByteArray and an Intel HEX file
// through the vesk helpers. Both file functions signal failure by returning false with a message
// that begins with the path.
constexpr int ApplicationEnd = 0x5A2C;
constexpr int BootloaderStart = 0x7E00;
constexpr int Vectors = 26;

// Deterministic filler that looks like code: a small linear congruential sequence.
void fill(QByteArray &flash, int from, int to, quint32 seed)
{
    quint32 state = seed;
    for (int i = from; i < to; ++i) {
        // Unsigned arithmetic wraps at 32 bits, so a given seed yields the same bytes on each run.
        state = state * 1664525u + 1013904223u;
        flash[i] = char(state >> 24);
    }
}

} // namespace

QByteArray builtInFlash()
{
    QByteArray flash(Bootloader::FlashSize, char(0xFF));
    // "jmp 0x0068" style vector table entries: 0C 94 <lo> <hi>.
    for (int v = 0; v < Vectors; ++v) {
        flash[v * 4] = char(0x0C);
        flash[v * 4 + 1] = char(0x94);
        // The jump target counts words: 0x34 is byte 0x68, or 104, the first byte after the 26
        // four-byte entries. Entry 1 goes to 0x35, byte 0x6A.
        flash[v * 4 + 2] = char(0x34 + v);
        flash[v * 4 + 3] = char(0x00);
    }
    fill(flash, Vectors * 4, ApplicationEnd, 0x51A7u);
    fill(flash, BootloaderStart, Bootloader::FlashSize, 0xB007u);
    return flash;
}

bool loadFlash(const QString &path, int size, QByteArray &flash, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    vesk::HexError hexError;
    const auto image = vesk::parseIntelHex(file.readAll(), size, &hexError);
    if (!image) {
        error = hexError.line > 0 ? QStringLiteral("%1, line %2: %3")
                                        .arg(path)
                                        .arg(hexError.line)
                                        .arg(hexError.reason)
                                  : QStringLiteral("%1: %2").arg(path, hexError.reason);
        return false;
    }
    // Assigned only after a successful parse, so a failure leaves the caller's flash as it was.
    flash = QByteArray(size, char(0xFF));
    for (qsizetype i = 0; i < image->data.size(); ++i)
        if (image->written.at(i))
            flash[i] = image->data.at(i);
    return true;
}

bool saveFlash(const QString &path, const QByteArray &flash, QString &error)
{
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit(), so a failed write leaves an existing file
    // intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(vesk::toIntelHex(flash)) < 0 ||
        !file.commit()) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace qzsim
