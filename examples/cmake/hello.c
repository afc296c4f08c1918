/* A small Windows program: it writes hello.txt beside itself and ends, so
   that an install can be seen to start it. */
#include <windows.h>

#include "version.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    (void)instance, (void)previous, (void)commandLine, (void)show;
    while (length > 0 && path[length - 1] != '\\') --length;
    if (length == 0 || length + sizeof "hello.txt" > MAX_PATH) return 1;
    lstrcpyA(path + length, "hello.txt");
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const char text[] = "Hello " HELLO_VERSION "\r\n";
    WriteFile(file, text, sizeof text - 1, &written, NULL);
    CloseHandle(file);
    return 0;
}
