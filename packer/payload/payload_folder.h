// The payload folder as archive entries: every folder and file below it with
// its name in GBK, its DOS attributes and its modification time, in a stable
// order that puts each folder before what it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/host/findings.h"

namespace onesetup {

struct PayloadEntry {
    std::string name;         // GBK, "/" between folders; a folder ends with "/"
    std::string displayName;  // the same name in UTF-8, for messages
    bool folder = false;
    std::uint64_t size = 0;
    std::int64_t writeTime = 0;       // seconds since 1970-01-01 UTC
    std::uint32_t dosAttributes = 0;  // read-only 0x01, hidden 0x02, system 0x04, folder 0x10
    std::filesystem::path source;     // the file on disk
};

// Linux gives a file the read-only attribute when nobody may write it and
// the hidden one when its name starts with "."; Windows reports its own.
// The archive does not record the archive bit, so both give the same bytes.
// `leaveOut` (the Setup.exe being written) is skipped if it lies inside.
// Problems (names with no GBK form, links to folders, special files, files
// past 4 GiB) go to findings.
std::vector<PayloadEntry> scanPayloadFolder(const std::filesystem::path& folder, const std::filesystem::path& leaveOut,
                                            Findings& findings);

}  // namespace onesetup
