// Reads the manifest's [winget] table (packer/manifest/winget_values.h).
#pragma once

#include <filesystem>

#include <toml++/toml.h>

#include "packer/host/findings.h"
#include "packer/manifest/winget_values.h"

namespace onesetup {

// Every key a string, tags an array of strings; an unknown key or another
// type is an error with its line. The values' own rules are winget's, and
// `onesetup winget` checks them where it writes them.
WingetValues readWingetTable(const toml::table& table, const std::filesystem::path& file, Findings& findings);

// The table's keys, for the reference and for suggestions.
const char* const* wingetKeys();

}  // namespace onesetup
