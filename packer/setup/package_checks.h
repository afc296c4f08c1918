// Checks of the whole package before anything is written: no value may hold
// a section tag (the package has no escaping, so a tag inside a value would
// make the installer read the wrong bytes), and the settings must fit the
// payload they describe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_set.h"
#include "packer/payload/entry_rules.h"
#include "packer/host/findings.h"
#include "packer/manifest/manifest.h"
#include "packer/manifest/setting_values.h"

namespace onesetup {

struct TagHit {
    std::uint64_t offset = 0;
    std::string tag;  // UTF-8, for messages
};

// The first start or end tag of the fourteen sections inside bytes.
std::optional<TagHit> findSectionTag(const std::uint8_t* data, std::size_t size);
std::optional<TagHit> findSectionTag(const ByteSet& bytes);

// The first section tag in bytes that arrive in pieces (an archive as it is
// written), a tag split between pieces included.
class TagScanner {
public:
    void feed(const void* data, std::size_t size);
    // Its offset counts from the first byte fed.
    const std::optional<TagHit>& firstTag() const { return hit_; }

private:
    std::string tail_;  // the last bytes fed, too few to hold a whole tag
    std::uint64_t fed_ = 0;
    std::optional<TagHit> hit_;
};

// The first section tag in a file, read in chunks. Throws PackerError when
// the file cannot be read.
std::optional<TagHit> scanFileForTags(const std::filesystem::path& path);

// Texts, icon and cover.
void checkValuesForTags(const SettingValues& values, const Manifest& manifest, Findings& findings);
// A tag found in the archive; the message names the entry it lies in (GBK,
// "" when unknown).
void reportArchiveTag(const TagHit& hit, const std::string& entryName, const std::string& where, Findings& findings);

// The run-after command and the shortcut target against the payload's files
// (one that is missing is an error, or a warning with allowMissingTarget),
// the kill list's names, and the software name (which becomes part of a file
// name and of a registry key).
void checkSettingsAgainstPayload(const SettingValues& values, const Manifest& manifest,
                                 const std::vector<NamedEntry>& payload, bool allowMissingTarget, Findings& findings);

}  // namespace onesetup
