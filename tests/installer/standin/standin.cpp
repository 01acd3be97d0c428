// A stand-in for the serial-port control: registering it writes the path of the file that was
// loaded into c:\vesk-standin.mark, so a test sees which copy the registration tool registered.
#include <windows.h>

namespace {

HMODULE selfModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&selfModule), &module);
    return module;
}

} // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(selfModule(), path, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return E_FAIL;
    char text[4 * MAX_PATH];
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, path, int(length), text, sizeof text, nullptr, nullptr);
    HANDLE mark = CreateFileW(L"c:\\vesk-standin.mark", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark == INVALID_HANDLE_VALUE)
        return E_FAIL;
    DWORD written = 0;
    const BOOL ok = WriteFile(mark, text, DWORD(size), &written, nullptr);
    CloseHandle(mark);
    return ok && written == DWORD(size) ? S_OK : E_FAIL;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer()
{
    return S_OK;
}
