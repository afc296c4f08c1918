// Checks of the whole package before anything is written: no value may hold
// a section tag (the package has no escaping, so a tag inside a value would
// make the installer read the wrong bytes), and the settings must fit the
// payload they describe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_set.h"
#include "packer/entry_rules.h"
#include "packer/findings.h"
#include "packer/manifest.h"
#include "packer/setting_values.h"

namespace onesetup {

struct TagHit {
    std::size_t offset = 0;
    std::string tag;  // UTF-8, for messages
};

// The first start or end tag of the fourteen sections inside bytes.
std::optional<TagHit> findSectionTag(const ByteSet& bytes);

// Texts, icon and cover.
void checkValuesForTags(const SettingValues& values, const Manifest& manifest, Findings& findings);
// The packed archive; the message names the entry the tag lies in.
void checkArchiveForTags(const ByteSet& archive, const std::string& where, Findings& findings);

// The run-after command and the shortcut target against the payload's files,
// the kill list's names, and the software name (which becomes part of a file
// name and of a registry key).
void checkSettingsAgainstPayload(const SettingValues& values, const Manifest& manifest,
                                 const std::vector<NamedEntry>& payload, Findings& findings);

}  // namespace onesetup
