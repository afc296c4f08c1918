#include "archive/checked_folders.h"

#include <algorithm>
#include <utility>

#include "core/system_text.h"

namespace onesetup {

namespace {

// The text before the last "\" of path (a trail byte 0x5C is no backslash);
// nothing when it has none.
std::string folderPart(const GbkText& path) {
    std::int32_t lastBackslash = -1;
    for (std::int32_t k = 0; k < path.size(); ++k) {
        const unsigned char b = path.byteAt(k);
        if (b == '\\')
            lastBackslash = k;
        else if (isGbkLeadByteForSystem(b) && k + 1 < path.size())
            ++k;  // the trail byte belongs to b
    }
    return lastBackslash < 0 ? std::string() : path.str().substr(0, static_cast<std::size_t>(lastBackslash));
}

}  // namespace

CheckedFolders::CheckedFolders(const GbkText& destination) : destination_(linkCheckFolderOf(destination)) {
    addFolder(destination);
}

bool CheckedFolders::holds(const std::string& folder) const {
    return std::find(folders_.rbegin(), folders_.rend(), folder) != folders_.rend();
}

bool CheckedFolders::holdsFolderOf(const GbkText& target) const {
    const std::string folder = folderPart(target);
    return !folder.empty() && holds(folder);
}

void CheckedFolders::addFolderOf(const GbkText& target) {
    std::string folder = folderPart(target);
    if (!folder.empty() && !holds(folder)) folders_.push_back(std::move(folder));
}

void CheckedFolders::addFolder(const GbkText& path) { addFolderOf(ensureTrailingBackslash(path)); }

}  // namespace onesetup
