// Temporary folders and file helpers for the Windows tests, through the ANSI
// functions. Every folder is removed with all it holds, read-only files too.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "tests/e2e/driver.h"

namespace onesetup::testing {

class TempFolder {
public:
    // A new, uniquely named folder in parent (by default the current directory).
    explicit TempFolder(const std::string& parent = "");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }  // absolute, no trailing "\"
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// A name no other test process uses at the same time.
std::string uniqueName(const std::string& stem);
std::string currentFolder();

void writeFile(const std::string& path, const std::string& bytes);
using e2e::readFile;
bool exists(const std::string& path);
bool isFolder(const std::string& path);
DWORD attributesOf(const std::string& path);
using e2e::removeTree;  // read-only files too

struct FileTimes {
    std::uint64_t creation = 0;
    std::uint64_t access = 0;
    std::uint64_t write = 0;
};
FileTimes fileTimesOf(const std::string& path);

}  // namespace onesetup::testing
