// What a folder named on the command line, or a name in an archive, may be.
// Windows opens a name with a ":" after its first letter as a stream of a
// file, and a reserved device name (NUL, CON, COM1, ...) in any part of a
// path as that device: files "written" there are lost. Portable: it only
// reads the text.
#pragma once

#include <string_view>

namespace onesetup {

// CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9 (and the superscript digits ¹ ² ³),
// CONIN$, CONOUT$, in any case, alone or with an extension ("nul.txt"),
// trailing dots and spaces ignored as Windows ignores them.
bool isReservedDeviceName(std::wstring_view name);

enum class FolderFault {
    None,
    Stream,      // a ":" other than the drive's
    DeviceName,  // a part is a reserved device name
    DriveRoot,   // the root of a drive or a share, where a program folder cannot be
};

// The fault of a full folder path (core/install_switches.h: isFullPath), if
// any. A program folder (/DIR=) may not be a root; a parent folder (/D=) may.
FolderFault folderFault(std::wstring_view folder, bool programFolder);

}  // namespace onesetup
