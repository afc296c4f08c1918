// What a path leads to: the path the system reports for an open handle, with
// every link, junction and short name on the way resolved. Acting on a handle
// whose final path was checked is acting on what was checked; acting on a
// path's text is not, as a link can be planted in it at any time.
// Windows code only.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "core/system_text.h"

namespace onesetup {

// The final path of the open file or folder in its drive-letter form, without
// the "\\?\" prefix ("\\?\UNC\server\share" comes back as "\\server\share"),
// and without a trailing backslash except on a drive's root. Nothing when the
// system has no such path for it (a device, a pipe).
std::optional<WideText> finalPathOf(HANDLE handle);

// Opens a file or a folder for reading its attributes and final path, without
// following the link when the path's last part is one (a junction, symbolic
// link or mount point is opened itself). access is added to
// FILE_READ_ATTRIBUTES. An invalid handle when it cannot be opened.
HANDLE openWithoutFollowing(std::wstring_view path, DWORD access);

// The handle is a link itself (a reparse point of any kind).
bool isReparsePoint(HANDLE handle);

// Something below folder on the way to target (an existing folder, or the
// existing file itself) is a link or leads elsewhere: writing at target would
// write outside folder. The deepest existing part is opened without
// following it and its final path compared with the folder's own, so one
// open covers every part above it too. Both paths use backslashes, target
// starts with folder; a folder that cannot be opened counts as a link.
bool meetsLinkBelow(std::wstring_view folder, std::wstring_view target);

// The folder as meetsLinkBelow compares with it: what it leads to, found once
// for a walk over many targets (an extraction checks every entry against the
// same destination, which keeps the path it had when the walk began).
struct LinkCheckFolder {
    WideText given;
    std::optional<WideText> finalPath;  // nothing when it cannot be opened: every target then counts as a link
    std::optional<WideText> fullPath;
};
LinkCheckFolder linkCheckFolder(std::wstring_view folder);
bool meetsLinkBelow(const LinkCheckFolder& folder, std::wstring_view target);

// path without trailing backslashes, except on a drive's root ("C:\").
std::wstring_view withoutTrailingBackslash(std::wstring_view path);

}  // namespace onesetup
