#include "archive/entry_names.h"

#include <string>
#include <string_view>

namespace onesetup {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// "..", "...", ".. " and the like: Windows resolves them all to the parent.
bool isParentComponent(std::string_view component) {
    if (component.size() < 2 || component[0] != '.' || component[1] != '.') return false;
    return component.find_first_not_of(". ") == std::string_view::npos;
}

}  // namespace

bool leavesDestination(const GbkText& entryName) {
    const std::string_view name = entryName.view();
    if (name.empty()) return false;
    if (isSeparator(name[0])) return true;
    // A drive anywhere: "sub/C:x" is "C:x" once joined on Windows, and on NTFS
    // "a:b" is a stream of the file "a". No GBK trail byte is ":".
    if (name.find(':') != std::string_view::npos) return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        if (isParentComponent(name.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

GbkText slashesToBackslashes(const GbkText& entryName) {
    std::string path = entryName.str();
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return GbkText::fromBytes(path);
}

}  // namespace onesetup
