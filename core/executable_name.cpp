#include "core/executable_name.h"

#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "core/system_text.h"
#else
#include <unistd.h>
#endif

namespace onesetup {

namespace {
#ifdef _WIN32
const char* const separator = "\\";
#else
const char* const separator = "/";
#endif
}  // namespace

#ifdef _WIN32

std::optional<GbkText> executablePath() {
    // The wide path, grown until it fits (long paths), then GBK without loss.
    // (A vector: std::wstring would link the library's wide strings into the stub.)
    std::vector<wchar_t> path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::nullopt;
        if (n < path.size()) return gbkTextFromWide(std::wstring_view(path.data(), n));
        if (path.size() >= 32768) return std::nullopt;
        path.resize(path.size() * 2);
    }
}

#else

std::optional<GbkText> executablePath() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
    if (n <= 0) return std::nullopt;
    path.resize(static_cast<std::size_t>(n));
    return GbkText::fromBytes(path);
}

#endif

GbkText executableName() {
    const std::optional<GbkText> full = executablePath();
    if (!full) return GbkText();
    // Searched character by character, so a 0x5C inside a two-byte character is no separator.
    const std::int32_t slash = findTextReverse(*full, separator);
    return slash == -1 ? *full : midText(*full, slash + 1, textLength(*full) - slash);
}

std::optional<GbkText> executableFolder() {
    const std::optional<GbkText> full = executablePath();
    if (!full) return std::nullopt;
    const std::int32_t slash = findTextReverse(*full, separator);
    if (slash == -1) return std::nullopt;
    return leftText(*full, slash);
}

}  // namespace onesetup
