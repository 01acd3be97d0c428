// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/portaccess.h"

namespace vesk {

// Picks one sentence by testing the access facts in a fixed order, the first match winning. A mode
// that shuts the group out is tested before membership, since belonging to the group then gains
// nothing, and advice to join it is what remains when no other case holds.
QString permissionAdvice(const DeviceAccess &access)
{
    const QString group = access.group.isEmpty() ? QStringLiteral("dialout") : access.group;
    if (!access.groupMayUse)
        return QStringLiteral("permission denied (the device's group %1 may not use it either: "
                              "its mode lets only its owner read and write it)")
            .arg(group);
    if (access.processInGroup)
        return QStringLiteral("permission denied (although this program runs in the device's "
                              "group %1)")
            .arg(group);
    // The process does not hold the group here, so a listed account means the membership has not
    // reached this login.
    if (access.accountInGroup)
        return QStringLiteral("permission denied (your user is in the group %1 since this login "
                              "began: log in again, or start a shell with \"newgrp %1\")")
            .arg(group);
    return QStringLiteral("permission denied (add your user to the group %1 with \"sudo usermod "
                          "-aG %1 $USER\" and log in again)")
        .arg(group);
}

} // namespace vesk
