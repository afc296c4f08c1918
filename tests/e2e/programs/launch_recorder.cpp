// Stands in for an installed program in the whole-program tests of
// installing. Copied under the names a test needs (Sample.exe, Tool.exe, a
// decoy My.exe), it appends one record of how it was started to
// <its own path>.log: its command line, its current folder and its
// arguments, then "end". With the argument --stay it keeps running (for at
// most two minutes, then it ends with exit code 3) so that a test can watch
// it being ended. With --load NAME it loads the DLL NAME by name, as a
// program finds a DLL, before it writes its record.
#include <windows.h>

#include <cstdlib>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);

    std::string record = std::string("command line: ") + GetCommandLineA() + "\r\n";
    record += std::string("folder: ") + folder + "\r\n";
    bool stay = false;
    for (int i = 1; i < __argc; ++i) {
        record += std::string("argument: ") + __argv[i] + "\r\n";
        if (std::string(__argv[i]) == "--stay") stay = true;
        if (std::string(__argv[i]) == "--load" && i + 1 < __argc) LoadLibraryA(__argv[i + 1]);
    }
    record += "end\r\n";

    std::string log = std::string(path) + ".log";
    HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
        CloseHandle(file);
    }
    if (stay) {
        Sleep(120000);
        return 3;
    }
    return 0;
}
