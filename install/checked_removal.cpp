#include "install/checked_removal.h"

#include "core/final_path.h"
#include "core/path_compare.h"
#include "core/system_text.h"

namespace onesetup {
namespace {

// Newer Windows (10 version 1607 and later) delete at once, like POSIX, and
// delete a read-only file without its attribute being changed. The names are
// our own: not every SDK declares them for the Windows versions we support.
constexpr int dispositionInfoEx = 21;  // FileDispositionInfoEx
constexpr DWORD dispositionDelete = 0x1;
constexpr DWORD dispositionPosixSemantics = 0x2;
constexpr DWORD dispositionIgnoreReadOnly = 0x10;

struct DispositionEx {
    DWORD flags;
};

bool markForDeletion(HANDLE handle) {
    DispositionEx ex{dispositionDelete | dispositionPosixSemantics | dispositionIgnoreReadOnly};
    if (SetFileInformationByHandle(handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(dispositionInfoEx), &ex, sizeof ex))
        return true;
    FILE_DISPOSITION_INFO plain;
    plain.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &plain, sizeof plain) != 0;
}

bool setAttributes(HANDLE handle, DWORD attributes) {
    FILE_BASIC_INFO basic = {};  // zero times: left as they are
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

// The open handle is the thing the path names, not something a link on the
// way leads to.
bool leadsToItself(HANDLE handle, const GbkText& path) {
    const std::optional<WideText> final = finalPathOf(handle);
    return final && sameNameIgnoringCase(final->view(), withoutTrailingBackslash(wideFromGbk(path).view()));
}

Removal openChecked(const GbkText& path, bool folder, WinHandle& handle, BY_HANDLE_FILE_INFORMATION& info) {
    handle.reset(openWithoutFollowing(wideFromGbk(path).view(), DELETE | FILE_WRITE_ATTRIBUTES));
    if (!handle) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Removal::Absent : Removal::Left;
    }
    if (isReparsePoint(handle.get()) || !leadsToItself(handle.get(), path)) return Removal::NotOurs;
    if (!GetFileInformationByHandle(handle.get(), &info)) return Removal::Left;
    const bool isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder != folder) return Removal::Left;
    return Removal::Deleted;  // checked: the caller may go on
}

}  // namespace

Removal removeCheckedFile(const GbkText& path) {
    WinHandle handle;
    BY_HANDLE_FILE_INFORMATION info;
    const Removal checked = openChecked(path, false, handle, info);
    if (checked != Removal::Deleted) return checked;
    if (markForDeletion(handle.get())) return Removal::Deleted;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) return Removal::Left;
    // The attributes belong to the file, not to the name: with another name
    // (a hard link, perhaps to a system file) they are not ours to change.
    if (info.nNumberOfLinks != 1) return Removal::NotOurs;
    if (!setAttributes(handle.get(), info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY)) return Removal::Left;
    if (markForDeletion(handle.get())) return Removal::Deleted;
    setAttributes(handle.get(), info.dwFileAttributes);
    return Removal::Left;
}

Removal removeCheckedFolder(const GbkText& path) {
    WinHandle handle;
    BY_HANDLE_FILE_INFORMATION info;
    const Removal checked = openChecked(path, true, handle, info);
    if (checked != Removal::Deleted) return checked;
    return markForDeletion(handle.get()) ? Removal::Deleted : Removal::Left;  // not empty: it stays
}

WinHandle openExactFolder(const GbkText& folder) {
    const WideText path = wideFromGbk(folder);
    WinHandle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle || isReparsePoint(handle.get()) || !leadsToItself(handle.get(), folder)) return WinHandle();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle.get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return WinHandle();
    return handle;
}

}  // namespace onesetup
