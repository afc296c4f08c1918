/*
 * Checks folder and file names as Windows reads them. isReservedDeviceName compares a name's base
 * against the device names. folderFault measures the root with rootLength and refuses any colon
 * after the drive's. It then walks the parts below the root, resolving "." and ".." and testing
 * each part for a device name. For a program folder it also refuses an empty remainder. Letters
 * are matched by ASCII case only.
 */
#include "core/folder_rules.h"

#include <vector>

namespace onesetup {
namespace {

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool equalsNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The length of the root: "C:\" or "\\server\share\" (its trailing separator included).
std::size_t rootLength(std::wstring_view path) {
    // A drive form gives 3 with its separator and 2 without ("C:" or "C:x"). For "\\srv\sh\x" the
    // two part walks stop behind "srv\" and "sh\", giving 9. For "\\srv\sh" the second walk
    // overshoots, so the size, 8, is returned.
    if (path.size() >= 2 && path[1] == L':') return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        std::size_t at = 2;
        for (int part = 0; part < 2 && at <= path.size(); ++part) {
            while (at < path.size() && !isSeparator(path[at])) ++at;
            ++at;
        }
        return at > path.size() ? path.size() : at;
    }
    return 0;
}

}  // namespace

bool isReservedDeviceName(std::wstring_view name) {
    // The base name: up to the first dot, without trailing spaces.
    const std::size_t dot = name.find(L'.');
    std::wstring_view base = name.substr(0, dot);
    while (!base.empty() && (base.back() == L' ' || base.back() == L'.')) base.remove_suffix(1);
    for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (equalsNoCase(base, device)) return true;
    if (base.size() != 4) return false;
    const std::wstring_view stem = base.substr(0, 3);
    if (!equalsNoCase(stem, L"COM") && !equalsNoCase(stem, L"LPT")) return false;
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

FolderFault folderFault(std::wstring_view folder, bool programFolder) {
    const std::size_t root = rootLength(folder);
    // The drive's own colon is the only one a folder may hold.
    const std::size_t colon = folder.find(L':', folder.size() >= 2 && folder[1] == L':' ? 2 : 0);
    if (colon != std::wstring_view::npos) return FolderFault::Stream;
    // The parts below the root, with "." and ".." taken as Windows takes them.
    std::vector<std::wstring_view> parts;
    std::size_t start = root;
    for (std::size_t i = root; i <= folder.size(); ++i) {
        if (i < folder.size() && !isSeparator(folder[i])) continue;
        const std::wstring_view part = folder.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == L".") continue;
        if (part == L"..") {
            // ".." never climbs above the root: "C:\..\x" keeps just "x", and "C:\a\.." leaves no
            // part, which is a DriveRoot for a program folder.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        if (isReservedDeviceName(part)) return FolderFault::DeviceName;
        parts.push_back(part);
    }
    if (programFolder && parts.empty()) return FolderFault::DriveRoot;
    return FolderFault::None;
}

}  // namespace onesetup
