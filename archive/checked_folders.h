// The folders of one extraction known to lead where their names say: the
// destination, each folder below it whose way the walk checked for links,
// and each folder the walk made. A file written into one of them needs no
// check of the folder's way again; only the file's own name can still be a
// link, and a file that is not there yet is none. A folder not held is
// checked in full, so a link planted during the walk in a folder not yet
// checked is still met. Held by the walk as a value, for one walk.
#pragma once

#include <string>
#include <vector>

#include "archive/extraction_paths.h"
#include "core/gbk_text.h"

namespace onesetup {

class CheckedFolders {
public:
    // destination ends in "\"; its own way is the caller's, not checked here.
    explicit CheckedFolders(const GbkText& destination);

    // What the destination leads to, as pathMeetsLink compares with it.
    const LinkCheckFolder& destination() const { return destination_; }

    // The folder that holds the file at target is known.
    bool holdsFolderOf(const GbkText& target) const;
    // The folder that holds the file at target is known from now on.
    void addFolderOf(const GbkText& target);
    // The folder at path (with or without a trailing "\") is known from now on.
    void addFolder(const GbkText& path);

private:
    bool holds(const std::string& folder) const;

    LinkCheckFolder destination_;
    // Each folder's path as the walk spells it, without its last "\": a folder
    // spelled otherwise is not found and takes the full check. Searched from
    // the newest, as an archive's files mostly follow their folder; a vector
    // rather than a set, which added 5 KiB to the stub.
    std::vector<std::string> folders_;
};

}  // namespace onesetup
