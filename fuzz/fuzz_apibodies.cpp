// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web's request bodies on arbitrary bytes: each route's check (send, memory, settings,
// login, memory file) either refuses with a message or gives values within the ranges the
// unit takes, and a message text the unit may store and key.
#include "protocol/commands.h"
#include "protocol/memoryfile.h"
#include "requestbodies.h"

#include <cstddef>
#include <cstdint>
#include <variant>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkText(const QString &text)
{
    check(text.size() <= vesk::MaxMessageLength);
    for (const QChar c : text)
        check(vesk::isWireCharacter(c));
}

template <typename T> bool refused(const vesk::Checked<T> &checked)
{
    check(checked.value.has_value() == checked.error.isEmpty());
    return !checked;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vesk;
    using namespace vesk::web;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    refused(loginPassword(bytes));
    const auto body = jsonBody(bytes);
    if (!refused(body)) {
        if (const auto send = checkedSend(*body); !refused(send)) {
            checkText((*send).text);
            check(!(*send).text.isEmpty());
            check(!(*send).speed || speedError(*(*send).speed).isEmpty());
            check(!(*send).tone || toneError(*(*send).tone).isEmpty());
        }
        if (const auto memory = checkedMemory(*body); !refused(memory)) {
            checkText((*memory).text);
            check(!(*memory).repeat || repeatError(*(*memory).repeat).isEmpty());
        }
        if (const auto change = checkedSettings(*body); !refused(change)) {
            const UnitSettings &settings = *change;
            check(settings.outputMode || settings.reverse || settings.tone);
            check(!settings.outputMode || outputModeError(*settings.outputMode).isEmpty());
            check(!settings.tone || toneError(*settings.tone).isEmpty());
        }
    }
    // PUT memory-file takes the body as a memory file.
    const auto file = readMemoryFile(bytes);
    if (const auto *snapshot = std::get_if<MemorySnapshot>(&file))
        for (const auto &memory : snapshot->memories)
            checkText(memory.text);
    return 0;
}
