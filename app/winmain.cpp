// The installer stub's entry point. Everything it installs is in the package
// appended to its own file; the command line only chooses how (the switches
// of an unattended install). Without arguments it shows its window as always.
// With the uninstaller's block instead of a package it is uninst.exe.
#include <windows.h>
#include <ole2.h>

#include "app/silent_install.h"
#include "app/startup.h"
#include "app/uninstaller.h"
#include "core/dll_search.h"
#include "core/install_switches.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before anything loads a DLL: none from the installer's own folder.
    onesetup::restrictDllSearch();
    // uninst.exe is this same program with another block behind its image.
    if (onesetup::runsAsUninstaller()) return onesetup::runUninstaller(onesetup::argumentsOf(GetCommandLineW()));
    const onesetup::InstallSwitches switches = onesetup::parseInstallSwitches(onesetup::argumentsOf(GetCommandLineW()));
    if (switches.silent) return onesetup::runSilentInstall(switches);
    if (switches.help || !switches.unknown.empty() || !switches.programFolder.empty())
        return onesetup::showSwitchHelp(switches);
    int result = onesetup::startInstaller(instance, switches);
    // The window was closed: the message loop ended and the program ends here.
    onesetup::releaseInstallerState();
    OleUninitialize();
    return result;
}
