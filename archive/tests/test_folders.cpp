/*
 * Implements the folder and file helpers the Windows archive tests use, all through the ANSI Win32
 * functions. A TempFolder creates a uniquely named folder when constructed and removes its whole
 * tree when destroyed, so each test works in a folder of its own. The other helpers write files
 * and report existence, attributes and times for paths the tests build with TempFolder's "/"
 * operator.
 */
#include "archive/tests/test_folders.h"

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace onesetup::testing {

namespace {

// Joins the two 32-bit halves into one count of 100-nanosecond ticks.
std::uint64_t asNumber(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

std::string uniqueName(const std::string& stem) {
    // Wine gives every test program the same few process ids, so the clock
    // tells apart runs that follow one another.
    static std::atomic<int> counter{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Taking the counter modulo 10^9 keeps the middle part at most nine digits long.
    return stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(now.QuadPart % 1000000000) +
           "-" + std::to_string(++counter);
}

std::string currentFolder() {
    char buffer[MAX_PATH * 2];
    // On success the call returns the length without the terminating zero, and on failure it
    // returns 0, which gives an empty string.
    const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    return std::string(buffer, length);
}

TempFolder::TempFolder(const std::string& parent) {
    const std::string base = parent.empty() ? currentFolder() : parent;
    // A backslash is added only when the base lacks one, so the path never holds a doubled
    // separator before the new name.
    path_ = (base.back() == '\\' ? base : base + "\\") + uniqueName("archive-test");
    // Fails if the folder cannot be made, for example when the parent is missing, so a test never
    // runs in a folder it does not own.
    if (!CreateDirectoryA(path_.c_str(), nullptr)) throw std::runtime_error("cannot create " + path_);
}

// Removes the folder with everything in it, including read-only files.
TempFolder::~TempFolder() { removeTree(path_); }

void writeFile(const std::string& path, const std::string& bytes) {
    // Binary mode stops line-end translation, and trunc replaces any earlier contents.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failure to open or to write throws.
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns INVALID_FILE_ATTRIBUTES for a path that cannot be read.
DWORD attributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

FileTimes fileTimesOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A path that cannot be read yields three zero times.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
    return {asNumber(data.ftCreationTime), asNumber(data.ftLastAccessTime), asNumber(data.ftLastWriteTime)};
}

}  // namespace onesetup::testing
