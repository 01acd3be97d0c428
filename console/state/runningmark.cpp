// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/runningmark.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vesk {

void markRunning()
{
#ifdef Q_OS_WIN
    // Several programs may hold it at once: each holds a handle, none owns the mutex.
    static const HANDLE mark = CreateMutexW(nullptr, FALSE, RunningMarkName);
    Q_UNUSED(mark);
#endif
}

} // namespace vesk
