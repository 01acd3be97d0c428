// SPDX-License-Identifier: GPL-3.0-or-later
// The spot line on arbitrary bytes from a spot feed: a line either is no spot or a spot whose
// fields keep their bounds, and the call matching never fails on what a spot carries.
#include "spotline.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool printable(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c > u' ' && c < u'\x7f'; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView line(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<vesk::spots::Spot> spot = vesk::spots::parseSpotLine(line);
    if (!spot)
        return 0;
    check(size <= std::size_t(vesk::spots::MaxSpotLineBytes));
    check(std::isfinite(spot->kHz) && spot->kHz >= 1 && spot->kHz <= 300e6);
    check(spot->snrDb >= -99 && spot->snrDb <= 99 && spot->wpm >= 1 && spot->wpm <= 99);
    check(spot->hhmm >= 0 && spot->hhmm <= 2359 && spot->hhmm % 100 < 60);
    check(vesk::spots::isCallsign(spot->call) && printable(spot->spotter) &&
          spot->spotter.size() <= 20 && printable(spot->mode));
    check(vesk::spots::sameCall(spot->call, spot->call));
    check(vesk::spots::sameCall(spot->call, spot->call.toLower() + QStringLiteral("/b")) ||
          spot->call.endsWith(QLatin1String("/B")));
    return 0;
}
