// SPDX-License-Identifier: GPL-3.0-or-later
// Reply interpretation on arbitrary bytes from the device, taken as Latin-1 and as UTF-8, whole
// and in reads of at most the handler's read length.
#include "protocol/replies.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void interpretAndCheck(const QString &received, vesk::SharedState &shared, vesk::MainValues &main)
{
    const vesk::WindowTexts texts = vesk::interpretRead(received, shared, main);
    check(std::isfinite(main.toneFrequency));
    if (texts.deviceLine) {
        check(main.deviceFound == 1);
        check(shared.deviceModel.size() <= 4);
        check(*texts.deviceLine == vesk::deviceLineText(shared));
    }
    if (texts.echoBox)
        check(*texts.echoBox == shared.echoText && main.idleTicks == 0);
    if (texts.speedBox)
        check(*texts.speedBox == QString::number(shared.speed));
}

void interpretAll(const QString &received)
{
    vesk::SharedState shared;
    vesk::MainValues main;
    interpretAndCheck(received, shared, main);
    for (qsizetype at = 0; at < received.size(); at += vesk::ReadLength)
        interpretAndCheck(received.mid(at, vesk::ReadLength), shared, main);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto *bytes = reinterpret_cast<const char *>(data);
    interpretAll(QString::fromLatin1(bytes, qsizetype(size)));
    interpretAll(QString::fromUtf8(bytes, qsizetype(size)));
    return 0;
}
