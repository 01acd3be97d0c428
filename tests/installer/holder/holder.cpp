// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for a running vesk.exe: holds the mark the VESK programs hold while they run, says
// "held" on its standard output, and lets go when its standard input closes.
#include <windows.h>

#include <cstdio>

#include "state/runningmark.h"

int main()
{
    const HANDLE mark = CreateMutexW(nullptr, FALSE, vesk::RunningMarkName);
    if (!mark)
        return 1;
    std::puts("held");
    std::fflush(stdout);
    char buffer[16];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
    }
    CloseHandle(mark);
    return 0;
}
