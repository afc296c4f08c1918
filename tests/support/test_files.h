// Files and folders for the Windows tests, through the ANSI functions: fresh
// and temporary folders (removed with all they hold, read-only files too),
// reading, writing and looking at files. One place and one namespace for
// every Windows test: the unit tests beside each folder and the
// whole-program tests alike.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace onesetup::testing {

// The folder that holds the test program, the stub and the helper programs
// (with a trailing backslash).
std::string programFolder();

// A fresh, empty folder for one test: C:\onesetup-e2e\<name>\ (trailing backslash).
std::string freshFolder(const std::string& name);

// A new, uniquely named folder, removed with all it holds when the owner goes.
class TempFolder {
public:
    // In parent (by default the current directory).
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

bool exists(const std::string& path);  // a file or a folder
bool fileExists(const std::string& path);
bool folderExists(const std::string& path);
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
void removeTree(const std::string& path);  // read-only files too
DWORD attributesOf(const std::string& path);

struct FileTimes {
    std::uint64_t creation = 0;
    std::uint64_t access = 0;
    std::uint64_t write = 0;
};
FileTimes fileTimesOf(const std::string& path);

}  // namespace onesetup::testing
