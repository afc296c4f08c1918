#include "archive/extraction_paths.h"

#include <windows.h>

#include "core/win_handle.h"
#include "core/system_text.h"

namespace onesetup {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr DWORD kZipProbeSize = 32;

bool isLeadByte(unsigned char b) { return isGbkLeadByteForSystem(b); }

std::uint32_t littleEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

bool somethingExistsAt(const GbkText& path) {
    return GetFileAttributesW(wideFromGbk(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

GbkText ensureTrailingBackslash(const GbkText& path) {
    bool endsWithBackslash = false;
    for (std::int32_t k = 0; k < path.size(); ++k) {
        const unsigned char b = path.byteAt(k);
        endsWithBackslash = (b == '\\');
        if (isLeadByte(b) && k + 1 < path.size()) ++k;  // the trail byte belongs to b
    }
    return endsWithBackslash ? path : concatText({path, "\\"});
}

bool createFolderChain(const GbkText& path) {
    const GbkText folder = ensureTrailingBackslash(path);
    if (folder.size() >= kMaxPathBytes) return false;
    for (std::int32_t k = 0; k < folder.size(); ++k) {
        const unsigned char b = folder.byteAt(k);
        if (isLeadByte(b) && k + 1 < folder.size()) {
            ++k;
            continue;
        }
        if (b != '\\') continue;
        const GbkText prefix = leftText(folder, k + 1);
        if (!somethingExistsAt(prefix) && !CreateDirectoryW(wideFromGbk(prefix).c_str(), nullptr)) return false;
    }
    return true;
}

bool isZipFile(const GbkText& path) {
    WinHandle file(CreateFileW(wideFromGbk(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    unsigned char header[kZipProbeSize];
    DWORD read = 0;
    if (!ReadFile(file.get(), header, kZipProbeSize, &read, nullptr) || read != kZipProbeSize) return false;
    const auto nameLengthField = static_cast<std::int32_t>(littleEndian32(header + 24));
    return littleEndian32(header) == kLocalHeaderSignature && nameLengthField >= 1;
}

}  // namespace onesetup
