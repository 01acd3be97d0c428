// SPDX-License-Identifier: GPL-3.0-or-later
// Memory file reading on arbitrary file contents, and writing back what was read.
#include "protocol/memoryfile.h"

#include <cstddef>
#include <cstdint>
#include <variant>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto result = vesk::readMemoryFile(content);
    if (const auto *error = std::get_if<vesk::MemoryFileError>(&result)) {
        check(error->line >= 0 && !error->message.isEmpty());
        return 0;
    }

    // What was read writes to a file that reads back to the same snapshot, and writing that
    // again gives the same bytes.
    const vesk::MemorySnapshot &snapshot = std::get<vesk::MemorySnapshot>(result);
    const QByteArray written = vesk::writeMemoryFile(snapshot);
    const auto reread = vesk::readMemoryFile(written);
    const auto *again = std::get_if<vesk::MemorySnapshot>(&reread);
    check(again != nullptr);
    check(*again == snapshot);
    check(vesk::writeMemoryFile(*again) == written);
    return 0;
}
