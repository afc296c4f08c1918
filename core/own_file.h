// Files the installer and the uninstaller write outside what they unpack: the
// log, the token, the list, uninst.exe, the shortcut. They often run with
// administrator rights while a program of the same user, without them, can
// write to the same folder. So a file is created new, or the one there is
// opened without following a link; a link, a file with a second name (a hard
// link, whose data is also a file elsewhere) or a path whose final form is
// another place is refused, and nothing is written there.
// Windows code only.
#pragma once

#include <windows.h>

#include <string_view>

#include "core/gbk_text.h"
#include "core/handles.h"

namespace onesetup {

enum class OwnFileRefusal {
    None,
    Link,        // a junction, symbolic link or mount point stands at the path
    SecondName,  // the file there has another name too
    Elsewhere,   // a link on the way: the path leads to another place
    Folder,      // a folder stands at the path
    Failed,      // the system would not open or make it (GetLastError's code is kept)
};

struct OwnFile {
    WinHandle handle;  // open for writing, empty; empty when refused
    OwnFileRefusal refusal = OwnFileRefusal::Failed;
    DWORD error = 0;  // the system's code for Failed
};

enum class ExistingFile { Replace, Refuse };

// Makes the file at path (a full path) or, with ExistingFile::Replace, empties
// the one there when it passes the checks above. share is the sharing the
// handle allows others (never deletion). A file made here and found to lie
// elsewhere is deleted again through its handle.
OwnFile createOwnFile(std::wstring_view path, DWORD share, ExistingFile existing = ExistingFile::Replace);

// Why the file at path was not written, in the installer's words.
GbkText ownFileRefusalText(const GbkText& path, const OwnFile& file);
GbkText ownFileRefusalText(const GbkText& path, OwnFileRefusal refusal, DWORD error);

// Makes every missing folder of the file's path, outermost first. A folder
// made here is made new; what stands on the way is checked when the file is
// created (createOwnFile refuses a path that leads elsewhere).
void createFoldersOf(std::wstring_view filePath);

// path's final form equals the full form of `path` (long names, any case):
// no link, junction or mount point on the way.
bool leadsToItsPath(HANDLE handle, std::wstring_view path);

}  // namespace onesetup
