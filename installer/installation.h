// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vesk::installer {

class InstallPlatform;

// Where the serial-port control goes: the folder of 32-bit components on 64-bit Windows, the
// system folder on 32-bit Windows. Both end with a backslash; file names are appended directly.
inline constexpr const char *Wow64Folder = "c:\\WINDOWS\\SYSWOW64\\";
inline constexpr const char *System32Folder = "c:\\WINDOWS\\SYSTEM32\\";

// Looked up to tell 64-bit from 32-bit Windows: its folder exists only on 64-bit Windows.
inline constexpr const char *Wow64Probe = "c:\\windows\\syswow64\\regsvr32.exe";

// The control's file, taken from the current working folder.
inline constexpr const char *ControlFile = "mscomm32.ocx";

// Title of the installer's own messages.
inline constexpr const char *ProgramTitle = "install";

// The destination folder: the Wow64 folder unless the probe's folder is not found.
std::string destinationFolder(InstallPlatform &platform);

// The registration tool of the destination folder, with the control's bare file name, which the
// tool finds in its own folder.
std::string registrationCommand(const std::string &destination);

// Copies the control into the destination folder (a failed copy is ignored) and starts its
// registration without waiting for it. False when the registration tool could not be started;
// the user has then been shown why.
bool install(InstallPlatform &platform);

} // namespace vesk::installer
