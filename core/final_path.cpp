#include "core/final_path.h"

#include <vector>

#include "core/handles.h"
#include "core/path_compare.h"

namespace onesetup {

std::optional<WideText> finalPathOf(HANDLE handle) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            std::wstring_view path(buffer.data(), length);
            const std::wstring_view unc = L"\\\\?\\UNC\\";
            const std::wstring_view local = L"\\\\?\\";
            if (path.substr(0, unc.size()) == unc) {
                // "\\?\UNC\server" becomes "\\server": the two characters before the name turn into "\\".
                path.remove_prefix(unc.size() - 2);
                buffer[path.data() - buffer.data()] = L'\\';
                return WideText(withoutTrailingBackslash(path));
            }
            if (path.substr(0, local.size()) == local) path.remove_prefix(local.size());
            return WideText(withoutTrailingBackslash(path));
        }
        buffer.resize(length + 1);  // the length asked for, with its terminating zero
    }
    return std::nullopt;
}

HANDLE openWithoutFollowing(std::wstring_view path, DWORD access) {
    const WideText text(path);
    return CreateFileW(text.c_str(), access | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool isReparsePoint(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return true;  // unknown: not ours
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::wstring_view withoutTrailingBackslash(std::wstring_view path) {
    while (path.size() > 1 && path.back() == L'\\') {
        if (path.size() == 3 && path[1] == L':') break;
        path.remove_suffix(1);
    }
    return path;
}

namespace {

// The full path as the system makes it from the text, without a trailing backslash.
std::optional<WideText> fullPathOf(std::wstring_view path) {
    const WideText text(path);
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = GetFullPathNameW(text.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) return WideText(withoutTrailingBackslash(std::wstring_view(buffer.data(), length)));
        buffer.resize(length + 1);
    }
    return std::nullopt;
}

}  // namespace

LinkCheckFolder linkCheckFolder(std::wstring_view folder) {
    LinkCheckFolder checked;
    checked.given = WideText(folder);
    const WinHandle handle(CreateFileW(checked.given.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle) checked.finalPath = finalPathOf(handle.get());
    checked.fullPath = fullPathOf(folder);
    return checked;
}

bool meetsLinkBelow(std::wstring_view folder, std::wstring_view target) {
    return meetsLinkBelow(linkCheckFolder(folder), target);
}

bool meetsLinkBelow(const LinkCheckFolder& folder, std::wstring_view target) {
    const std::wstring_view base = withoutTrailingBackslash(folder.given.view());
    std::wstring_view existing = withoutTrailingBackslash(target);
    // The deepest part that exists, from the target up to (not including) the folder.
    while (existing.size() > base.size() && GetFileAttributesW(WideText(existing).c_str()) == INVALID_FILE_ATTRIBUTES) {
        const std::size_t slash = existing.rfind(L'\\');
        if (slash == std::wstring_view::npos) return false;
        // Past a doubled backslash too: above "a\\b" is "a", not "a\".
        existing = withoutTrailingBackslash(existing.substr(0, slash));
    }
    if (existing.size() <= base.size()) return false;  // nothing below the folder exists yet

    const WinHandle part(openWithoutFollowing(existing, 0));
    const std::optional<WideText> partPath = part ? finalPathOf(part.get()) : std::nullopt;
    if (!folder.finalPath || !partPath || isReparsePoint(part.get())) return true;
    // The part's final path is the folder's final path and the same names
    // below it, as the system spells them ("a." is "a", "a\\b" is "a\b").
    const std::optional<WideText> fullPart = fullPathOf(existing);
    if (!folder.fullPath || !fullPart || !startsWithIgnoringCase(fullPart->view(), folder.fullPath->view())) return true;
    std::wstring_view rest = fullPart->view().substr(folder.fullPath->size());
    while (!rest.empty() && rest.front() == L'\\') rest.remove_prefix(1);
    if (rest.empty()) return false;  // the folder itself, spelled another way
    std::wstring_view root = folder.finalPath->view();
    if (!root.empty() && root.back() == L'\\') root.remove_suffix(1);  // a drive's root keeps its backslash
    const std::wstring_view final = partPath->view();
    return !(final.size() == root.size() + 1 + rest.size() && startsWithIgnoringCase(final, root) &&
             final[root.size()] == L'\\' && sameNameIgnoringCase(final.substr(root.size() + 1), rest));
}

}  // namespace onesetup
