/*
 * Test helpers that make, inspect and remove files and folders through the Win32 API, with ANSI
 * paths that use backslashes. removeTree converts its path to UTF-16 and deletes depth-first
 * through the wide functions, and both freshFolder and the TempFolder destructor depend on it.
 * TempFolder builds its name from the process id, a performance-counter reading and a per-process
 * counter, then creates the folder once and throws if that fails. fileTimesOf packs each FILETIME
 * into one 64-bit number, giving zeros when the path cannot be read.
 */
#include "tests/support/test_files.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace onesetup::testing {
namespace {

// Keeps the trailing backslash, so "C:\\a\\b.exe" gives "C:\\a\\"; a path without any backslash
// gives the empty string.
std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Starting at index 3 skips a drive root such as "C:\\". Each prefix that ends just before a
// backslash, and then the whole string, is created in turn, so parents exist before their
// children; failures such as an existing folder are ignored.
void createFolderChain(const std::string& folder) {
    for (std::size_t i = 3; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '\\') CreateDirectoryA(folder.substr(0, i).c_str(), nullptr);
    }
}

// Joins the high and low halves into the single count of 100-nanosecond intervals that FILETIME
// holds.
std::uint64_t asNumber(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

std::string programFolder() {
    char buffer[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return folderOf(buffer);
}

std::string freshFolder(const std::string& name) {
    std::string folder = "C:\\onesetup-e2e\\" + name + "\\";
    // Clears whatever an earlier run left there, passing the path without its trailing backslash.
    removeTree(folder.substr(0, folder.size() - 1));
    createFolderChain(folder);
    return folder;
}

bool fileExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    // A missing path gives INVALID_FILE_ATTRIBUTES and so false, as does a folder.
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened gives the empty string, the same as an empty file.
    out << in.rdbuf();
    return out.str();
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // True only if the file opened and every byte was written.
    return static_cast<bool>(out);
}

namespace {

// Wide, so that names the system's code page cannot spell go too.
void removeTreeW(const std::wstring& path) {
    // A missing path is a quiet no-op.
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    // Clears read-only and other attributes so the delete and remove calls below can succeed.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    // Every entry, file or folder, is removed before the folder itself; "." and ".." are skipped
    // so the recursion never climbs upward.
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") removeTreeW(path + L"\\" + name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Fails quietly if anything inside could not be removed.
    RemoveDirectoryW(path.c_str());
}

}  // namespace

void removeTree(const std::string& path) {
    // The size asked for includes the terminating null, e.g. 5 for "C:\\a".
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    // A failed conversion returns 0; the one-character buffer keeps the resize below from
    // underflowing, and the empty result makes removeTreeW find nothing.
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], length);
    // Drops the terminator that the conversion wrote.
    wide.resize(wide.size() - 1);
    removeTreeW(wide);
}

std::string uniqueName(const std::string& stem) {
    // Wine gives every test program the same few process ids, so the clock
    // tells apart runs that follow one another.
    static std::atomic<int> counter{0};
    LARGE_INTEGER now{};
    // The modulo keeps this part of the name to at most nine digits.
    QueryPerformanceCounter(&now);
    return stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(now.QuadPart % 1000000000) + "-" +
           std::to_string(++counter);
}

std::string currentFolder() {
    char buffer[MAX_PATH * 2];
    // On success the returned count leaves out the terminating null, so the string ends at the
    // last path character.
    const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    return std::string(buffer, length);
}

TempFolder::TempFolder(const std::string& parent) {
    const std::string base = parent.empty() ? currentFolder() : parent;
    // Adds a backslash only when the base lacks one.
    path_ = (base.back() == '\\' ? base : base + "\\") + uniqueName("archive-test");
    // Fails when the name already exists, so two owners never share a folder.
    if (!CreateDirectoryA(path_.c_str(), nullptr)) throw std::runtime_error("cannot create " + path_);
}

TempFolder::~TempFolder() { removeTree(path_); }

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

DWORD attributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

FileTimes fileTimesOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // On failure all three times stay zero.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
    return {asNumber(data.ftCreationTime), asNumber(data.ftLastAccessTime), asNumber(data.ftLastWriteTime)};
}

}  // namespace onesetup::testing
