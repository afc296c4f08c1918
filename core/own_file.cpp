/*
 * Opens or makes the files the installer writes beside what it unpacks, and refuses any that a
 * link, a second name or a folder would send somewhere else. createOwnFile first opens what
 * already stands at the path without following a link, checks that handle and empties it. Failing
 * that, it makes the file new, checks it afterwards, and deletes it through its own handle when
 * the check fails. leadsToItsPath compares the opened handle's final path with the full path that
 * was asked for. createFoldersOf makes the missing folders beforehand, and ownFileRefusalText
 * turns a refusal into the installer's message.
 */
#include "core/own_file.h"

#include <vector>

#include "core/final_path.h"
#include "core/path_compare.h"
#include "core/system_text.h"

namespace onesetup {
namespace {

// The system's answer of a function that takes a path and fills a buffer.
template <typename Function>
std::optional<WideText> askSystem(std::wstring_view path, Function function) {
    const WideText text(path);
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    // A returned length below the buffer's size is the answer, without its terminating null. A
    // larger one is the size needed, so the buffer grows to it and the call is made once more. If
    // the second call is also too small, no answer is given.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = function(text.c_str(), static_cast<DWORD>(buffer.size()), buffer.data());
        // Zero is how both wrapped system functions report a failure.
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) return WideText(std::wstring_view(buffer.data(), length));
        buffer.resize(length + 1);
    }
    return std::nullopt;
}

std::optional<WideText> fullPathOf(std::wstring_view path) {
    return askSystem(path, [](const wchar_t* in, DWORD size, wchar_t* out) {
        return GetFullPathNameW(in, size, out, nullptr);
    });
}

std::optional<WideText> longPathOf(std::wstring_view path) {
    // GetLongPathNameW takes the buffer before its size, so the lambda reorders the arguments to
    // the shape askSystem calls.
    return askSystem(path, [](const wchar_t* in, DWORD size, wchar_t* out) { return GetLongPathNameW(in, out, size); });
}

// Marks the file for deletion when its last handle closes. This needs the DELETE access that only
// the newly made file's handle is opened with.
bool deleteThrough(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

OwnFile refused(OwnFileRefusal refusal, DWORD error = 0) {
    OwnFile file;
    file.refusal = refusal;
    file.error = error;
    return file;
}

// The checks on an open handle: no link, one name, its own path.
OwnFileRefusal check(HANDLE handle, std::wstring_view path) {
    if (isReparsePoint(handle)) return OwnFileRefusal::Link;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return OwnFileRefusal::Failed;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return OwnFileRefusal::Folder;
    // More than one link means the same data has another name elsewhere, so a write here would
    // also land there.
    if (info.nNumberOfLinks != 1) return OwnFileRefusal::SecondName;
    if (!leadsToItsPath(handle, path)) return OwnFileRefusal::Elsewhere;
    return OwnFileRefusal::None;
}

}  // namespace

bool leadsToItsPath(HANDLE handle, std::wstring_view path) {
    const std::optional<WideText> final = finalPathOf(handle);
    const std::optional<WideText> full = fullPathOf(path);
    if (!final || !full) return false;
    // Case is ignored, and the full form loses any trailing backslash before the two forms are
    // compared.
    if (sameNameIgnoringCase(final->view(), withoutTrailingBackslash(full->view()))) return true;
    // A short name (PROGRA~1) on the way is the same place spelled otherwise.
    const std::optional<WideText> longForm = longPathOf(full->view());
    return longForm && sameNameIgnoringCase(final->view(), withoutTrailingBackslash(longForm->view()));
}

OwnFile createOwnFile(std::wstring_view path, DWORD share, ExistingFile existing) {
    // Without delete sharing, no other process can delete or rename the file while the handle is
    // open, so the checked name stays the written one.
    share &= ~static_cast<DWORD>(FILE_SHARE_DELETE);
    const WideText name(path);
    // Reading attributes is what lets check query the open handle.
    const DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    // Twice at most: a file that appears between the two opens is opened as existing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A file there already: the link itself is opened, never what it leads to.
        WinHandle there(CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (there) {
            // With Refuse, an existing file is left untouched and reported as Failed with
            // ERROR_FILE_EXISTS.
            if (existing == ExistingFile::Refuse) return refused(OwnFileRefusal::Failed, ERROR_FILE_EXISTS);
            const OwnFileRefusal refusal = check(there.get(), path);
            if (refusal != OwnFileRefusal::None) return refused(refusal, GetLastError());
            // A zero end-of-file truncates the existing file, so the caller gets an empty file
            // either way.
            FILE_END_OF_FILE_INFO end{};
            if (!SetFileInformationByHandle(there.get(), FileEndOfFileInfo, &end, sizeof end))
                return refused(OwnFileRefusal::Failed, GetLastError());
            OwnFile file;
            file.handle = std::move(there);
            file.refusal = OwnFileRefusal::None;
            return file;
        }
        const DWORD openError = GetLastError();
        if (openError != ERROR_FILE_NOT_FOUND) {
            // A folder or a link to one, in use, or not ours to open.
            if (openError == ERROR_ACCESS_DENIED) {
                const WinHandle probe(openWithoutFollowing(path, 0));
                if (probe && isReparsePoint(probe.get())) return refused(OwnFileRefusal::Link);
                BY_HANDLE_FILE_INFORMATION info;
                if (probe && GetFileInformationByHandle(probe.get(), &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    return refused(OwnFileRefusal::Folder);
            }
            return refused(OwnFileRefusal::Failed, openError);
        }
        // A new file is no link, whatever was planted on the way; that way is checked once it is made.
        WinHandle made(CreateFileW(name.c_str(), access | DELETE, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
        if (!made) {
            const DWORD error = GetLastError();
            // Another process made the file between the two opens. With Replace, the loop tries
            // once more and opens it as existing.
            if (error == ERROR_FILE_EXISTS && existing == ExistingFile::Replace) continue;
            return refused(OwnFileRefusal::Failed, error);
        }
        const OwnFileRefusal refusal = check(made.get(), path);
        if (refusal != OwnFileRefusal::None) {
            // The file made through a link is removed again so that nothing stays where the link
            // led. The result of that deletion is not looked at.
            deleteThrough(made.get());
            return refused(refusal);
        }
        OwnFile file;
        file.handle = std::move(made);
        file.refusal = OwnFileRefusal::None;
        return file;
    }
    // The file appeared between the opens on both attempts.
    return refused(OwnFileRefusal::Failed, ERROR_FILE_EXISTS);
}

GbkText ownFileRefusalText(const GbkText& path, const OwnFile& file) {
    return ownFileRefusalText(path, file.refusal, file.error);
}

GbkText ownFileRefusalText(const GbkText& path, OwnFileRefusal refusal, DWORD error) {
    switch (refusal) {
        case OwnFileRefusal::None: return GbkText();
        case OwnFileRefusal::Link:
            return concatText({"文件 ", path, " 是一个链接（联接点或符号链接），为安全起见没有写入。"});
        case OwnFileRefusal::SecondName:
            return concatText({"文件 ", path, " 还有另一个名称（硬链接），为安全起见没有写入。"});
        case OwnFileRefusal::Elsewhere:
            return concatText({"文件 ", path, " 的路径经过一个链接，指向别处，为安全起见没有写入。"});
        case OwnFileRefusal::Folder: return concatText({"路径 ", path, " 是一个文件夹，不能写入文件。"});
        case OwnFileRefusal::Failed: break;
    }
    return concatText(
        {"无法写入文件 ", path, "（Windows 错误 ", intToText(static_cast<std::int32_t>(error)), "）。"});
}

void createFoldersOf(std::wstring_view filePath) {
    const std::optional<WideText> full = fullPathOf(filePath);
    if (!full) return;
    const std::wstring_view text = full->view();
    // From the first folder below the root: "C:\" or "\\server\share\".
    std::size_t start = 3;
    if (text.size() > 2 && text[0] == L'\\' && text[1] == L'\\') {
        const std::size_t server = text.find(L'\\', 2);
        // For "\\srv\share\a\b.log", the server's backslash is at index 5 and the share's at 11,
        // so start becomes 12 and the first folder made is "\\srv\share\a".
        start = server == std::wstring_view::npos ? text.size() : text.find(L'\\', server + 1);
        if (start == std::wstring_view::npos) return;
        ++start;
    }
    for (std::size_t slash = text.find(L'\\', start); slash != std::wstring_view::npos;
         slash = text.find(L'\\', slash + 1)) {
        const WideText folder(text.substr(0, slash));
        // A folder already present is left as it is. A failed CreateDirectoryW is not looked at
        // here; the file's own creation then fails or is refused.
        if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(folder.c_str(), nullptr);
    }
}

}  // namespace onesetup
