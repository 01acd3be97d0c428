// Intel HEX reading on arbitrary file contents: an image read is consistent with itself, reads
// the same under a larger memory, and writes back to text that reads to the same bytes.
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
constexpr int Small = 300;

void checkImage(const vesk::HexImage &image, int maxSize)
{
    check(image.data.size() == image.written.size());
    check(image.data.size() <= maxSize);
    for (char mark : image.written)
        check(mark == 0 || mark == 1);
    // The image ends at the highest address written.
    check(image.written.isEmpty() || image.written.back() == 1);
    for (qsizetype i = 0; i < image.data.size(); ++i)
        check(image.written[i] == 1 || image.data[i] == char(0xFF));

    const auto again = vesk::parseIntelHex(vesk::toIntelHex(image.data), maxSize);
    check(again && again->data == image.data);
    check(!again->written.contains(char(0)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));

    vesk::HexError error;
    const auto image = vesk::parseIntelHex(text, Flash, &error);
    if (image)
        checkImage(*image, Flash);
    else
        check(!error.reason.isEmpty() && error.line >= 0);

    // What fits a small memory reads the same in the flash.
    if (const auto small = vesk::parseIntelHex(text, Small)) {
        checkImage(*small, Small);
        check(image && image->data == small->data && image->written == small->written);
    }

    // Any bytes, written as Intel HEX, read back unchanged.
    const QByteArray bytes = text.left(Flash);
    const auto written = vesk::parseIntelHex(vesk::toIntelHex(bytes), Flash);
    check(written && written->data == bytes);
    return 0;
}
