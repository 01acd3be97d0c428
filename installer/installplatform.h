// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vesk::installer {

// What a look-up of a file tells about it. Only PathNotFound (the folder of the path does not
// exist) is told apart from every other failure.
enum class LookUp { Found, PathNotFound, OtherFailure };

// The system services the installer uses, behind one seam that tests replace. Paths and texts
// are UTF-8.
class InstallPlatform {
public:
    virtual ~InstallPlatform() = default;

    // Looks a file up without creating or changing anything.
    virtual LookUp lookUp(const std::string &path) = 0;

    // Copies a file, replacing one of the target's name. A relative source is taken from the
    // current working folder. False, with error() set, when nothing was copied.
    virtual bool copyFile(const std::string &source, const std::string &target) = 0;

    // Starts a command line as a separate process in a normal window that gets the focus, and
    // returns at once without waiting for it. False, with error() set, when it could not be
    // started.
    virtual bool startProcess(const std::string &commandLine) = 0;

    // The system's description of the last failed copyFile() or startProcess().
    virtual std::string error() const = 0;

    // A modal error message with an OK button.
    virtual void showError(const std::string &title, const std::string &text) = 0;
};

} // namespace vesk::installer
