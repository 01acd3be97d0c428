// SPDX-License-Identifier: GPL-3.0-or-later
#include "installation.h"

#include "installplatform.h"

namespace vesk::installer {

std::string destinationFolder(InstallPlatform &platform)
{
    // Any other answer, a denied look-up included, cannot prove 32-bit Windows.
    if (platform.lookUp(Wow64Probe) == LookUp::PathNotFound)
        return System32Folder;
    return Wow64Folder;
}

std::string registrationCommand(const std::string &destination)
{
    return destination + "regsvr32.exe " + ControlFile;
}

bool install(InstallPlatform &platform)
{
    const std::string destination = destinationFolder(platform);

    // A missing source, a write-protected system folder or a control in use leave whatever copy
    // is there; the registration tool reports on that copy itself.
    platform.copyFile(ControlFile, destination + ControlFile);

    const std::string command = registrationCommand(destination);
    if (platform.startProcess(command))
        return true;
    platform.showError(ProgramTitle, "Cannot start " + command + "\n\n" + platform.error());
    return false;
}

} // namespace vesk::installer
