// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/sharedstate.h"

namespace vesk {

QString appVersionText()
{
    // Each arg() fills the lowest-numbered marker left, so the order of calls matters.
    return QStringLiteral("%1.%2.%3")
        .arg(VESK_VERSION_MAJOR)
        .arg(VESK_VERSION_MINOR)
        .arg(VESK_VERSION_PATCH);
}

} // namespace vesk
