// The installer stub's entry point. The installer reads no command-line
// arguments: everything it needs is in the package appended to its own file.
#include <windows.h>
#include <ole2.h>

#include "app/startup.h"
#include "core/dll_search.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before anything loads a DLL: none from the installer's own folder.
    onesetup::restrictDllSearch();
    int result = onesetup::startInstaller(instance);
    // The window was closed: the message loop ended and the program ends here.
    onesetup::releaseInstallerState();
    OleUninitialize();
    return result;
}
