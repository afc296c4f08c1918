// What makes an archive entry installable: a name that stays inside the
// target folder, fits the installer's 260-byte paths and is allowed by
// Windows, unique whatever the letter case; and, for a ready archive, an
// order and attributes the installer's extractor can follow.
#pragma once

#include <string>
#include <vector>

#include "packer/archive_reader.h"
#include "packer/findings.h"

namespace onesetup {

struct NamedEntry {
    std::string name;         // GBK, as stored
    std::string displayName;  // UTF-8, for messages
    bool folder = false;
};

// Names: traversal, drive or root, 260 bytes or more, characters and device
// names Windows refuses, components ending in a dot or space, and names that
// differ only in letter case.
void checkEntryNames(const std::vector<NamedEntry>& entries, const std::string& where, Findings& findings);

// A ready archive as the installer walks it: it must pass the installer's
// first test, every entry must be readable (the walk stops silently at the
// first one that is not), a name ending in "/" must carry the folder
// attribute, and each file's folder must have been made by an earlier folder
// entry (the installer makes no folders for files).
void checkArchiveLayout(const ByteSet& archive, const ArchiveListing& listing, const std::string& where,
                        Findings& findings);

std::vector<NamedEntry> namedEntries(const ArchiveListing& listing);

// The name folded the way Windows compares file names (for the letters GBK
// holds: Latin, Greek, Cyrillic, full-width and Roman numerals).
std::string foldCase(const std::string& utf8);

}  // namespace onesetup
