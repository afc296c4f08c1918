// Where the installer and the Windows packer look for DLLs. Both are often
// started from a folder they do not control (Downloads, a share), and the
// installer with the highest rights it can get: a DLL lying beside the
// program must never be loaded in place of a system DLL.
#pragma once

#include <windows.h>

namespace onesetup {

// Restricts the DLL search of the whole process to the system folder. The
// first thing each program does: every later load, ours and the ones the
// system DLLs make on our behalf (shell links, the folder dialog,
// ShellExecute), then skips the program's folder and the current folder.
void restrictDllSearch();

// Loads a DLL from the system folder only (name: "comctl32.dll"); null when
// it is not there. For every DLL not on the known-DLLs list, which the
// programs may not import at load time.
HMODULE loadSystemDll(const wchar_t* name);

// A function of a loaded DLL, typed; null when the DLL or the function is missing.
template <typename Function>
Function systemFunction(HMODULE dll, const char* name) {
    if (dll == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

}  // namespace onesetup
