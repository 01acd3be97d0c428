// SPDX-License-Identifier: GPL-3.0-or-later
#include "installation.h"
#include "win32platform.h"

#include <windows.h>

// The installation runs once at start and the program ends with it: no window is shown.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    vesk::installer::Win32Platform platform;
    return vesk::installer::install(platform) ? 0 : 1;
}
