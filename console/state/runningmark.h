// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vesk {

// The name of the mark a running VESK program holds on Windows: a named mutex that the
// installer and the uninstaller look for, so that they ask to close the programs instead of
// failing half-way on files in use. The installer script names it too.
inline constexpr const wchar_t *RunningMarkName = L"Global\\VESK.Running";

// Holds the mark until the program ends (the system drops it with the process). Does nothing
// elsewhere, and nothing when the system refuses it: the mark only helps the installer.
void markRunning();

} // namespace vesk
