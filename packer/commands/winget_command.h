// What deployment tools need to know about a Setup.exe, and winget's
// manifest made from it: `onesetup winget SETUP.exe --id Publisher.App --url URL [-o DIR]`
// writes the version, installer and default-locale files (schema 1.6.0).
// inspect --json shows the same facts.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/install_settings.h"

namespace onesetup {

// The uninstall entry an install writes, for a package with the uninstall
// section: its key name (winget's ProductCode), the key, the registry view and
// the scope. Nothing without the section (no entry is written then).
struct EntryFacts {
    std::string keyName;  // UTF-8
    std::string key;      // below HKLM or HKCU
    const char* view = "64-bit";
    // HKLM when the installer may write there (it asks for the highest rights
    // the user has), else HKCU.
    const char* scope = "machine";
    const char* scopeWithoutAdministratorRights = "user";
};
std::optional<EntryFacts> entryFacts(const InstallSettings& settings);

// winget's answer for each exit code of a silent install but 0.
const char* wingetReturnResponse(int exitCode);

struct WingetRequest {
    std::filesystem::path setup;
    std::string identifier;  // Publisher.App
    std::string url;         // where winget downloads Setup.exe
    std::filesystem::path folder = ".";
    // The manifest whose [winget] table gives the licence, the descriptions,
    // the addresses, the tags and the moniker.
    std::optional<std::filesystem::path> manifest;
};

// 0 written, 1 the Setup.exe or the manifest cannot be read or lacks what a
// winget manifest needs (every field is checked against winget's rules
// first), 2 a bad identifier or address. Errors go to err, the files written to out.
int runWinget(const WingetRequest& request, std::FILE* out, std::FILE* err);

}  // namespace onesetup
