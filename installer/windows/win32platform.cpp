// SPDX-License-Identifier: GPL-3.0-or-later
#include "win32platform.h"

#include <windows.h>

#include <string>
#include <vector>

namespace vesk::installer {

namespace {

// The first call only measures, the second fills a string of exactly that length. The byte count
// is passed explicitly, so the measured size includes no terminator.
std::wstring wide(const std::string &text)
{
    // MultiByteToWideChar() treats a length of 0 as an error, so empty text never reaches it.
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size);
    return result;
}

std::string narrow(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

// The system's own words for an error code, without the trailing line break; the code itself
// when the system has none.
std::string systemMessage(DWORD code)
{
    wchar_t *buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through this argument, hence the cast of a pointer's address. Inserts are ignored because no
    // arguments are supplied for placeholders such as %1.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    // The text has been copied by now; after a failed look-up the pointer is still null, which
    // LocalFree() accepts.
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        return "Error " + std::to_string(code);
    return narrow(text);
}

} // namespace

LookUp Win32Platform::lookUp(const std::string &path)
{
    if (GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return LookUp::Found;
    // A missing file in an existing folder gives ERROR_FILE_NOT_FOUND and so counts as
    // OtherFailure.
    return GetLastError() == ERROR_PATH_NOT_FOUND ? LookUp::PathNotFound : LookUp::OtherFailure;
}

bool Win32Platform::copyFile(const std::string &source, const std::string &target)
{
    // FALSE lets the copy replace an existing target.
    if (CopyFileW(wide(source).c_str(), wide(target).c_str(), FALSE))
        return true;
    takeLastError();
    return false;
}

bool Win32Platform::startProcess(const std::string &commandLine)
{
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring command = wide(commandLine);
    std::vector<wchar_t> buffer(command.begin(), command.end());
    // The iterator range leaves out the terminator, which CreateProcessW needs to find the end.
    buffer.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag wShowWindow is ignored.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // With no application name given, the program is taken from the start of the command line. The
    // null folder lets it inherit the current working folder.
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        takeLastError();
        return false;
    }
    // Not waited for: the tool reports its own outcome.
    CloseHandle(process.hThread);
    // Closing the handles does not end the process.
    CloseHandle(process.hProcess);
    return true;
}

void Win32Platform::showError(const std::string &title, const std::string &text)
{
    MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONERROR);
}

// Must follow the failed call directly, since later system calls may replace the thread's error
// code. A success does not clear m_error.
void Win32Platform::takeLastError()
{
    m_error = systemMessage(GetLastError());
}

} // namespace vesk::installer
