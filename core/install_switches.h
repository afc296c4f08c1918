// The installer's command line: the switches an administrator gives for an
// unattended install, and the one table of them that the installer's help and
// the packer's inspect both show. Portable: it only reads the text.
//
//   Setup.exe /S /RUN /LOG=C:\logs\setup.log /D=C:\Program Files\Some App
//
// Switches are case-insensitive. /D= (or /DIR=) must come last: the folder is
// the rest of the line, spaces included, with no quotes needed (quotes around
// the whole folder are taken off). A whole argument in quotes,
// "/D=C:\Some App", as many deployment tools write it, ends at its closing
// quote, and other switches may follow it. One folder switch per line. The folder must be a
// full path, with a drive (C:\) or a UNC root (\\server\share): a relative one
// would follow whatever the current folder happens to be. A switch inside the
// folder's text (C:\x /NORUN) is refused rather than taken as part of a name.
// Other values may be quoted when they hold spaces.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/gbk_text.h"

namespace onesetup {

// Why a command line is refused; nothing is installed then.
enum class SwitchFault {
    None,
    UnknownSwitch,      // `unknown` is the first argument that is no switch of ours
    SwitchAfterFolder,  // `unknown` is a switch found in /D='s or /DIR='s rest (the folder must come last), or a second folder switch
    FolderNotFull,      // `unknown` is the folder: relative, drive-relative (C:x) or without a root
    FolderStream,       // `unknown` is the folder: it names a stream (a ":" past the drive's)
    FolderDeviceName,   // `unknown` is the folder: a part of it is a device name (NUL, CON, COM1, ...)
    FolderDriveRoot,    // `unknown` is the folder: /DIR= names the root of a drive or share
};

struct InstallSwitches {
    bool silent = false;      // /S: no window, no message box; the result is the exit code
    bool noRun = false;       // /NORUN: the program is not started after the install
    bool run = false;         // /RUN: a silent install starts the program (it does not by default)
    bool noShortcut = false;  // /NOSHORTCUT: no desktop shortcut
    bool help = false;        // /?: the switches are shown, nothing is installed
    // /ALLOWDOWNGRADE: a silent install goes ahead when a newer version is installed.
    bool allowDowngrade = false;
    // /D=: the folder below which the archive unpacks, so the software goes
    // into <folder>\<its own folder>\. Empty when not given.
    std::wstring_view targetFolder;
    // /DIR=: the software's own folder; the archive's one top-level folder is
    // unpacked into it. Empty when not given.
    std::wstring_view programFolder;
    std::wstring_view logFile;  // /LOG=: empty when not given
    // The argument the fault names, as given; empty when the line is sound.
    std::wstring_view unknown;
    SwitchFault fault = SwitchFault::None;
};

// The switches in the arguments (the command line after the program's name).
// The views point into `arguments`. The first fault found is the one kept;
// a refused line gives no folder.
InstallSwitches parseInstallSwitches(std::wstring_view arguments);

// A full path: a drive letter, a colon and a backslash (or slash), or a UNC
// root \\server\share.
bool isFullPath(std::wstring_view path);

// The arguments of a whole command line as the system gives it: what follows
// the program's name (quoted or not) and the blanks after it.
std::wstring_view argumentsOf(std::wstring_view commandLine);

// The exit codes of a silent install (/S). A run with the window always ends
// with 0, as it always has.
enum class SilentExit : int {
    Installed = 0,
    DamagedPackage = 1,
    BadCommandLine = 2,
    FolderNotWritable = 3,
    UnpackingFailed = 4,
    Cancelled = 5,
    DiskFull = 6,
    // The files are unpacked, but the uninstaller, its list or the entry in
    // the list of installed programs could not be written: nothing of them is
    // left, so no entry leads to a missing uninstaller.
    UninstallerNotWritten = 7,
    // A newer version is installed (the entry's version); nothing was done.
    NewerVersionInstalled = 8,
};

// One switch as the help shows it: its form and what it does, in Chinese for
// the installer's message box (GBK) and in English for the packer.
struct SwitchDescription {
    const char* form;
    const char* chinese;
    const char* english;
};
extern const SwitchDescription installSwitchTable[9];

// One exit code of a silent install, as /?, inspect and winget's manifest
// show it: wingetResponse is the ReturnResponse winget's manifest gives the
// code (empty for success).
struct ExitCodeDescription {
    SilentExit code;
    const char* chinese;
    const char* english;
    const char* wingetResponse;
};
extern const ExitCodeDescription silentExitTable[9];

}  // namespace onesetup
