/*
 * Implements the extraction's path helpers over GBK byte strings, converting each path to wide
 * text before any Win32 call. The byte walks step over a lead byte's trail byte, so that byte is
 * never taken for a backslash. createFolderChain builds on ensureTrailingBackslash, so the last
 * folder also ends in a backslash and gets created.
 */
#include "archive/extraction_paths.h"

#include <windows.h>

#include "archive/zip_signature.h"
#include "core/final_path.h"
#include "core/handles.h"
#include "core/system_text.h"

namespace onesetup {

namespace {

bool isLeadByte(unsigned char b) { return isGbkLeadByteForSystem(b); }

}  // namespace

bool somethingExistsAt(const GbkText& path) {
    return GetFileAttributesW(wideFromGbk(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

GbkText ensureTrailingBackslash(const GbkText& path) {
    bool endsWithBackslash = false;
    for (std::int32_t k = 0; k < path.size(); ++k) {
        const unsigned char b = path.byteAt(k);
        endsWithBackslash = (b == '\\');
        // A lead byte that is the last byte counts as a character of its own, and the walk stops
        // there.
        if (isLeadByte(b) && k + 1 < path.size()) ++k;  // the trail byte belongs to b
    }
    return endsWithBackslash ? path : concatText({path, "\\"});
}

bool createFolderChain(const GbkText& path) {
    const GbkText folder = ensureTrailingBackslash(path);
    if (folder.size() >= maxPathBytes) return false;
    for (std::int32_t k = 0; k < folder.size(); ++k) {
        const unsigned char b = folder.byteAt(k);
        if (isLeadByte(b) && k + 1 < folder.size()) {
            ++k;
            continue;
        }
        if (b != '\\') continue;
        // Each prefix ends with its backslash: for "C:\a\" it is "C:\" and then "C:\a\". A prefix
        // that already exists, such as the drive root, is skipped.
        const GbkText prefix = leftText(folder, k + 1);
        if (!somethingExistsAt(prefix) && !CreateDirectoryW(wideFromGbk(prefix).c_str(), nullptr)) return false;
    }
    return true;
}

bool pathMeetsLink(const LinkCheckFolder& folder, const GbkText& target) {
    return meetsLinkBelow(folder, wideFromGbk(target).view());
}

LinkCheckFolder linkCheckFolderOf(const GbkText& folder) { return linkCheckFolder(wideFromGbk(folder).view()); }

bool isZipFile(const GbkText& path) {
    WinHandle file(CreateFileW(wideFromGbk(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::uint8_t header[zipSignatureProbeSize];
    DWORD read = 0;
    // A short file gives fewer bytes, so the test gets the count actually read.
    if (!ReadFile(file.get(), header, sizeof header, &read, nullptr)) return false;
    return passesZipSignatureTest(header, read);
}

}  // namespace onesetup
