// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports Windows has now: the values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (one per
// port a serial driver runs, USB adapters included, written by the drivers while the device is
// present) and the COM names among the system's device names (QueryDosDevice), which also hold
// the ports that a driver names without the registry entry and, under Wine, the prefix's
// dosdevices links.
#include "port/comports.h"

#include <windows.h>

#include <vector>

namespace vesk {

namespace {

QStringList registryPortNames()
{
    QStringList names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD nameLength = 256;
        wchar_t data[64] = {};
        DWORD dataBytes = sizeof(data) - sizeof(wchar_t);
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, index, valueName, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE *>(data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        names.append(QString::fromWCharArray(data).trimmed());
    }
    RegCloseKey(key);
    return names;
}

QStringList dosDeviceNames()
{
    std::vector<wchar_t> buffer(64 * 1024);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length = QueryDosDeviceW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length != 0) {
            QStringList names;
            const wchar_t *end = buffer.data() + length;
            for (const wchar_t *name = buffer.data(); name < end && *name != 0;
                 name += wcslen(name) + 1)
                names.append(QString::fromWCharArray(name));
            return names;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

} // namespace

QStringList systemComPortNames()
{
    return registryPortNames() + dosDeviceNames();
}

} // namespace vesk
