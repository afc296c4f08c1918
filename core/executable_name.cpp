#include "core/executable_name.h"

#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace onesetup {

#ifdef _WIN32

GbkText executableName() {
    // The ANSI path, as the system reports it; grown until it fits (long paths).
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return GbkText();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return GbkText();
        path.resize(path.size() * 2);
    }
    const GbkText full = GbkText::fromBytes(path);
    // Searched character by character, so a 0x5C inside a two-byte character is no separator.
    const std::int32_t slash = findTextReverse(full, "\\");
    return slash == -1 ? full : midText(full, slash + 1, textLength(full) - slash);
}

#else

GbkText executableName() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
    if (n <= 0) return GbkText();
    path.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return GbkText::fromBytes(slash == std::string::npos ? path : path.substr(slash + 1));
}

#endif

}  // namespace onesetup
