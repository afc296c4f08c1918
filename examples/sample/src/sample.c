/* Sample.exe: the program the sample package installs. It shows nothing; it
 * writes launched.txt next to itself with the command line it was started
 * with, each argument and the current folder (ANSI code page, CR LF), so a
 * test or the demo can see how the installer started it. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    char path[MAX_PATH];
    char folder[MAX_PATH];
    FILE* record;
    DWORD length;
    char* slash;
    int i;
    (void)instance, (void)previous, (void)commandLine, (void)show;

    length = GetModuleFileNameA(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    slash = strrchr(path, '\\');
    if (slash == NULL || (size_t)(slash - path) + sizeof "launched.txt" >= MAX_PATH) return 1;
    strcpy(slash + 1, "launched.txt");

    record = fopen(path, "wb");
    if (record == NULL) return 1;
    fprintf(record, "command line: %s\r\n", GetCommandLineA());
    fprintf(record, "arguments: %d\r\n", __argc - 1);
    for (i = 1; i < __argc; ++i) fprintf(record, "argument %d: %s\r\n", i, __argv[i]);
    if (GetCurrentDirectoryA(MAX_PATH, folder) == 0) folder[0] = '\0';
    fprintf(record, "current folder: %s\r\n", folder);
    return fclose(record) == 0 ? 0 : 1;
}
