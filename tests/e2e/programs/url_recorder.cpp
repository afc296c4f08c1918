// Stands in for the browser in the whole-program tests: registered as the
// prefix's http handler, it appends the address it was asked to open to
// recorded-urls.txt next to itself.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    std::string address = commandLine;
    if (address.size() >= 2 && address.front() == '"' && address.back() == '"')
        address = address.substr(1, address.size() - 2);
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string log = path;
    log = log.substr(0, log.find_last_of('\\') + 1) + "recorded-urls.txt";
    HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    address += "\r\n";
    DWORD written = 0;
    WriteFile(file, address.data(), static_cast<DWORD>(address.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
