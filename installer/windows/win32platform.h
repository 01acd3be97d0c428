// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "installplatform.h"

namespace vesk::installer {

// The installer's services on Win32: file attributes, CopyFileW, CreateProcessW, MessageBoxW.
class Win32Platform : public InstallPlatform {
public:
    LookUp lookUp(const std::string &path) override;
    bool copyFile(const std::string &source, const std::string &target) override;
    bool startProcess(const std::string &commandLine) override;
    std::string error() const override { return m_error; }
    void showError(const std::string &title, const std::string &text) override;

private:
    void takeLastError();

    std::string m_error;
};

} // namespace vesk::installer
