// The extraction benchmark's Windows side, run under Wine by bench/extract.sh.
//   extract_bench make ARCHIVE          writes the reproducible benchmark archive
//   extract_bench extract ARCHIVE DEST  unpacks it with the ArchiveExtractor
//   extract_bench copy SOURCE DEST      copies a tree through 16 KiB reads and writes
// Each prints one line of figures.
#include <windows.h>
#include <psapi.h>

#include <minizip/zip.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_extractor.h"

namespace {

using onesetup::ArchiveExtractor;
using onesetup::GbkText;

// The files are spread evenly, fileCount / folderCount = 100 per folder, and numbered 0 to 1999
// across all folders.
constexpr int folderCount = 20;
constexpr int fileCount = 2000;
// Each read and write in copy mode is this size, and copy() sizes its one shared buffer to it.
constexpr std::uint32_t copyChunk = 16384;

// xorshift32: the same bytes on every run.
struct Random {
    // Must start nonzero, because xorshift maps 0 to 0 forever; makeArchive seeds it with a fixed
    // value.
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Three kinds of content: text (compresses well), records (moderately) and
// noise (not at all; stored as it is).
enum class Kind { Text, Records, Noise };

// Appends whole pieces until at least size bytes exist, then cuts to exactly size, so the last
// piece may be partial. A piece is at most 16 bytes (a record), which the reserve allows for.
std::string makeContent(Kind kind, std::size_t size, Random& random) {
    static const char* const words[] = {"install ", "archive ",  "folder ", "program ", "setup ", "config ", "version ",
                                        "library ", "resource ", "data ",   "\r\n",     "= ",     "; "};
    std::string data;
    data.reserve(size + 16);
    while (data.size() < size) {
        switch (kind) {
            // 13 is the number of entries in words.
            case Kind::Text: data += words[random.next() % 13]; break;
            case Kind::Records: {
                // Each record is 16 bytes (4 id, 4 value, 8 text), so data.size() / 16 numbers
                // them 0, 1, 2 and so on; id and value are stored in the machine's byte order.
                const std::uint32_t id = static_cast<std::uint32_t>(data.size() / 16);
                const std::uint32_t value = random.next() % 1000;
                data.append(reinterpret_cast<const char*>(&id), 4);
                data.append(reinterpret_cast<const char*>(&value), 4);
                // The length is given explicitly because the literal's two NULs must be among the
                // 8 bytes appended.
                data.append("RECORD\0\0", 8);
                break;
            }
            case Kind::Noise: {
                const std::uint32_t value = random.next();
                data.append(reinterpret_cast<const char*>(&value), 4);
                break;
            }
        }
    }
    data.resize(size);
    return data;
}

int makeArchive(const char* path) {
    // APPEND_STATUS_CREATE makes a new archive at path rather than adding to one.
    zipFile zip = zipOpen64(path, APPEND_STATUS_CREATE);
    if (!zip) return std::fprintf(stderr, "cannot create %s\n", path), 1;
    zip_fileinfo info{};
    info.dosDate = 0x50216000;  // 2020-01-01 12:00:00: the archive's bytes never depend on the clock
    // The fixed seed makes every size and every byte repeat from run to run.
    Random random{2463534242u};
    std::uint64_t total = 0;
    for (int f = 0; f < folderCount; ++f) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "folder%02d/", f);
        // 0x10 is the directory attribute bit; the folder entry's name ends in "/" and it has no
        // data.
        info.external_fa = 0x10;
        zipOpenNewFileInZip(zip, folder, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0);
        zipCloseFileInZip(zip);
        for (int i = 0; i < fileCount / folderCount; ++i) {
            // For example, folder 3 holds files 300 to 399.
            const int n = f * (fileCount / folderCount) + i;
            // Multiples of 7 are noise, other multiples of 3 are records, and the rest are text;
            // for example 21 is noise, 9 is records and 10 is text.
            const Kind kind = n % 7 == 0 ? Kind::Noise : n % 3 == 0 ? Kind::Records : Kind::Text;
            // Every 200th file (0, 200, ... 1800, ten in all) is 2,000,000 bytes, and the rest are
            // 4096 to 196,095 bytes. The big files skip the random call, and that is still the
            // same on every run.
            const std::size_t size = n % 200 == 0 ? 2000000 : 4096 + random.next() % 192000;
            const std::string data = makeContent(kind, size, random);
            char name[64];
            std::snprintf(name, sizeof name, "%sfile%04d.%s", folder, n,
                          kind == Kind::Noise     ? "bin"
                          : kind == Kind::Records ? "dat"
                                                  : "txt");
            // 0x20 is the archive attribute bit.
            info.external_fa = 0x20;
            // Noise is stored with method 0 because deflate gains nothing on it; level 6 matters
            // only for deflated entries.
            const int method = kind == Kind::Noise ? 0 : Z_DEFLATED;
            if (zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, method, 6) != ZIP_OK ||
                zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
                zipCloseFileInZip(zip) != ZIP_OK) {
                zipClose(zip, nullptr);
                return std::fprintf(stderr, "cannot write %s\n", name), 1;
            }
            total += size;
        }
    }
    zipClose(zip, nullptr);
    std::printf("made %s: %d files in %d folders, %.1f MB unpacked\n", path, fileCount, folderCount, total / 1e6);
    return 0;
}

// Counter ticks divided by ticks per second. Only the difference between two calls means anything.
double seconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Bytes in the files of a tree.
std::uint64_t treeBytes(const std::string& folder) {
    std::uint64_t total = 0;
    WIN32_FIND_DATAA found;
    // A folder that cannot be listed counts as 0 bytes.
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::string name = found.cFileName;
        // Skipping these entries keeps the recursion from looping back into the same folder or its
        // parent.
        if (name == "." || name == "..") continue;
        // Folders are summed recursively; a file's size joins its high and low DWORDs into 64
        // bits.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            total += treeBytes(folder + "\\" + name);
        else
            total += (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return total;
}

// Adds peak figures to the current output line and prints nothing when the query fails.
void printMemory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        std::printf(" peak_working_set_kib=%lu peak_private_kib=%lu",
                    static_cast<unsigned long>(counters.PeakWorkingSetSize / 1024),
                    static_cast<unsigned long>(counters.PeakPagefileUsage / 1024));
    }
}

int extract(const char* archive, const char* destination) {
    ArchiveExtractor extractor(nullptr);
    int events = 0;
    // The handler only counts calls, and it always returns std::nullopt.
    extractor.onExtractionProgress([&](std::int32_t) -> std::optional<bool> {
        ++events;
        return std::nullopt;
    });
    const double start = seconds();
    const std::int32_t result = extractor.extractArchive(GbkText(archive), GbkText(destination));
    const double elapsed = seconds() - start;
    // Bytes are measured on disk after the run, so the rate reflects unpacked output, not the
    // archive's size.
    const std::uint64_t bytes = treeBytes(destination);
    std::printf("extract result=%d events=%d bytes=%llu seconds=%.3f mb_per_s=%.1f", result, events,
                static_cast<unsigned long long>(bytes), elapsed, bytes / 1e6 / elapsed);
    printMemory();
    std::printf("\n");
    // Only an extraction result of 1 gives exit code 0.
    return result == 1 ? 0 : 1;
}

// Uses the caller's buffer of copyChunk bytes. A zero-byte read ends the loop at end of file.
bool copyFile(const std::string& from, const std::string& to, std::vector<char>& buffer) {
    const HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    const HANDLE out =
        CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = out != INVALID_HANDLE_VALUE;
    DWORD read = 0;
    while (ok && ReadFile(in, buffer.data(), copyChunk, &read, nullptr) && read > 0) {
        DWORD written = 0;
        // ok turns false on a failed write or a write shorter than the read.
        ok = WriteFile(out, buffer.data(), read, &written, nullptr) && written == read;
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(in);
    return ok;
}

bool copyTree(const std::string& from, const std::string& to, std::vector<char>& buffer) {
    // CreateDirectoryA fails when the folder already exists, so the destination must not be there
    // yet.
    if (!CreateDirectoryA(to.c_str(), nullptr)) return false;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    // The loop stops at the first failure and leaves the rest of the tree uncopied.
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        ok = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                 ? copyTree(from + "\\" + name, to + "\\" + name, buffer)
                 : copyFile(from + "\\" + name, to + "\\" + name, buffer);
    } while (ok && FindNextFileA(search, &found));
    FindClose(search);
    return ok;
}

int copy(const char* source, const char* destination) {
    // This single buffer is passed down through the whole recursion.
    std::vector<char> buffer(copyChunk);
    const double start = seconds();
    const bool ok = copyTree(source, destination, buffer);
    const double elapsed = seconds() - start;
    const std::uint64_t bytes = treeBytes(destination);
    std::printf("copy ok=%d bytes=%llu seconds=%.3f mb_per_s=%.1f\n", ok ? 1 : 0,
                static_cast<unsigned long long>(bytes), elapsed, bytes / 1e6 / elapsed);
    return ok ? 0 : 1;
}

}  // namespace

// Exit code 2 means wrong usage; otherwise main returns the chosen mode's own 0 or 1.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) return makeArchive(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "extract") == 0) return extract(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "copy") == 0) return copy(argv[2], argv[3]);
    std::fprintf(stderr, "usage: extract_bench make ARCHIVE | extract ARCHIVE DEST | copy SOURCE DEST\n");
    return 2;
}
