// What makes an archive entry installable: a name that stays inside the
// target folder, fits the installer's 260-byte paths and is allowed by
// Windows, unique whatever the letter case; and, for a ready archive, an
// order and attributes the installer's extractor can follow.
#pragma once

#include <string>
#include <vector>

#include "packer/payload/archive_reader.h"
#include "packer/host/findings.h"

namespace onesetup {

struct NamedEntry {
    std::string name;         // GBK, as stored
    std::string displayName;  // UTF-8, for messages
    bool folder = false;
};

// The most entries a ZIP archive without the 64-bit extensions holds, which
// is what the installer reads.
constexpr std::size_t maxEntries = 0xFFFF;

// Names: traversal, drive or root, 260 bytes or more, backslashes,
// characters and device names Windows refuses, components ending in a dot or
// space, and names that differ only in letter case; and no more than
// maxEntries of them.
void checkEntryNames(const std::vector<NamedEntry>& entries, const std::string& where, Findings& findings);

// A ready archive as the installer walks it: it must pass the installer's
// first test, every entry must be readable (the walk stops silently at the
// first one that is not), a name ending in "/" must carry the folder
// attribute, and each file's folder must have been made by an earlier folder
// entry (the installer makes no folders for files). No entry may be larger
// than 4 GiB - 1 bytes, packed or unpacked, which is all the installer's
// reader takes. `names` are namedEntries(listing).
void checkArchiveLayout(const ByteSet& archive, const ArchiveListing& listing, const std::vector<NamedEntry>& names,
                        const std::string& where, Findings& findings);

// How names stored as UTF-8 (general-purpose flag bit 11, as 7-Zip, bsdtar
// and Python write them) are taken. The installer reads every name as GBK:
// the packer converts them (and writes the archive again with the GBK
// names); `verify` refuses them, since the installer would make other names.
enum class Utf8Names { Convert, Refuse };

// The entries' names as the installer will make them. A name without the
// flag is GBK already, as are names that are plain ASCII.
std::vector<NamedEntry> namedEntries(const ArchiveListing& listing, Utf8Names utf8, const std::string& where,
                                     Findings& findings);

// True when the entry's name is stored as UTF-8 and differs from its GBK form.
bool storedAsUtf8(const ArchiveEntryInfo& entry);

// Why Windows would not make a file of this name (one name, no folders: a
// "\" or "/" is refused too), or "" when it would.
std::string fileNameObjection(const std::string& utf8Name);

// The name folded the way Windows compares file names (for the letters GBK
// holds: Latin, Greek, Cyrillic, full-width and Roman numerals).
std::string foldCase(const std::string& utf8);

}  // namespace onesetup
