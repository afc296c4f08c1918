// Stands in for an installed program in the whole-program tests of
// installing. Copied under the names a test needs (Sample.exe, Tool.exe, a
// decoy My.exe), it appends one record of how it was started to
// <its own path>.log: its command line, its current folder, its arguments and
// the system's code page, then "end". The record is GBK text whatever the
// system's code page, so that Chinese names read the same in every test. With
// the argument --stay it keeps running (for at most two minutes, then it ends
// with exit code 3) so that a test can watch it being ended. With --load NAME
// it loads the DLL NAME by name, as a program finds a DLL, before it writes
// its record.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string gbk(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int length =
        WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()), &bytes[0], length, nullptr, nullptr);
    return bytes;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);

    std::string record = "command line: " + gbk(GetCommandLineW()) + "\r\n";
    record += "folder: " + gbk(folder) + "\r\n";
    bool stay = false;
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; arguments && i < count; ++i) {
        const std::wstring argument = arguments[i];
        record += "argument: " + gbk(argument) + "\r\n";
        if (argument == L"--stay") stay = true;
        if (argument == L"--load" && i + 1 < count) LoadLibraryW(arguments[i + 1]);
    }
    LocalFree(arguments);
    record += "code page: " + std::to_string(GetACP()) + "\r\n";
    record += "end\r\n";

    const std::wstring log = std::wstring(path) + L".log";
    HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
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
