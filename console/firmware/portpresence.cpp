// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/portpresence.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vesk {

bool portPresent(const QString &programmerPort)
{
    if (programmerPort.isEmpty())
        return false;
#ifdef Q_OS_WIN
    // The name without the "\\.\" prefix a port above COM9 may be given with.
    QString name = programmerPort;
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name.remove(0, 4);
    wchar_t target[512];
    return QueryDosDeviceW(reinterpret_cast<const wchar_t *>(name.utf16()), target,
                           DWORD(sizeof target / sizeof target[0])) != 0;
#else
    // Links are followed: a link left to a vanished device counts as gone.
    return QFileInfo::exists(programmerPort);
#endif
}

} // namespace vesk
