// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace vesk {

// What decides whether a user may open a serial device, and whether joining the device's group
// would help: the advice for a device the process may not read and write depends on it. Users
// already in the group need no advice to join it, only to log in again when the membership
// came after their login.
struct DeviceAccess {
    QString group;               // the device's group ("dialout"); empty when unknown
    bool groupMayUse = true;     // the device's mode lets its group read and write it
    bool processInGroup = false; // this process holds the group now
    bool accountInGroup = false; // the user's account lists the group (from the next login)
};

// The reason given for a device the process may not read and write, starting "permission
// denied".
QString permissionAdvice(const DeviceAccess &access);

} // namespace vesk
