#include "core/dll_search.h"

#include <cstring>
#include <cwchar>

namespace onesetup {

void restrictDllSearch() {
    // Both are looked up at run time: SetDefaultDllDirectories came with
    // Windows 8 (and update KB2533623 for Windows 7); importing it would keep
    // the program from starting where it is missing.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    using SetDefaultDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    const auto setDefault = systemFunction<SetDefaultDirectoriesFunction>(kernel, "SetDefaultDllDirectories");
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    // Without it: an empty DLL directory takes the current folder out of the
    // search. The program's own folder stays in it, which is why the
    // programs import nothing but known DLLs and load the rest by full path.
    using SetDirectoryFunction = BOOL(WINAPI*)(LPCWSTR);
    const auto setDirectory = systemFunction<SetDirectoryFunction>(kernel, "SetDllDirectoryW");
    if (setDirectory != nullptr) setDirectory(L"");
}

HMODULE loadSystemDll(const wchar_t* name) {
    if (HMODULE dll = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return dll;
    // A system without the search flags refuses them as an invalid
    // parameter: the full path into the system folder then, with the DLL's
    // own imports searched from there too.
    if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    // (A plain buffer: std::wstring would link libstdc++'s wide strings into the stub.)
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    const std::size_t nameLength = std::wcslen(name);
    if (length == 0 || length + 1 + nameLength >= MAX_PATH) return nullptr;
    path[length] = L'\\';
    std::memcpy(path + length + 1, name, (nameLength + 1) * sizeof(wchar_t));
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace onesetup
