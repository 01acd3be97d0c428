// SPDX-License-Identifier: GPL-3.0-or-later
// Intel HEX reading on arbitrary file contents: an image read is consistent with itself, reads
// the same under a larger memory, and writes back to text that reads to the same bytes.
//
// The write-back is checked under a memory of a few KB: writing and re-reading a whole 32 KB
// image on every run would make the run some hundred times slower, and the reader does nothing
// that depends on the size of the memory beyond its bound.
#include "firmware/intelhex.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

constexpr int Flash = 32 * 1024;
constexpr int Medium = 4 * 1024;
constexpr int Small = 300;

// The image holds the bytes up to the highest address written, 0xFF where nothing was.
void checkShape(const vesk::HexImage &image, int maxSize)
{
    check(image.data.size() == image.written.size());
    check(image.data.size() <= maxSize);
    check(image.written.isEmpty() || image.written.back() == 1);
    for (qsizetype i = 0; i < image.data.size(); ++i) {
        const char mark = image.written[i];
        check(mark == 1 || (mark == 0 && image.data[i] == char(0xFF)));
    }
}

void checkWriteBack(const vesk::HexImage &image, int maxSize)
{
    const auto again = vesk::parseIntelHex(vesk::toIntelHex(image.data), maxSize);
    check(again && again->data == image.data);
    check(!again->written.contains(char(0)));
}

// What reads under a smaller memory reads the same under the flash.
void checkSmaller(const QByteArray &text, const std::optional<vesk::HexImage> &inFlash, int maxSize)
{
    const auto image = vesk::parseIntelHex(text, maxSize);
    if (!image)
        return;
    checkShape(*image, maxSize);
    checkWriteBack(*image, maxSize);
    check(inFlash && inFlash->data == image->data && inFlash->written == image->written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));

    vesk::HexError error;
    const auto image = vesk::parseIntelHex(text, Flash, &error);
    if (image)
        checkShape(*image, Flash);
    else
        check(!error.reason.isEmpty() && error.line >= 0);

    checkSmaller(text, image, Medium);
    checkSmaller(text, image, Small);

    // Any bytes, written as Intel HEX, read back unchanged.
    const QByteArray bytes = text.left(Medium);
    const auto written = vesk::parseIntelHex(vesk::toIntelHex(bytes), Medium);
    check(written && written->data == bytes);
    return 0;
}
