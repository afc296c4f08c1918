// The publisher's manifest: a UTF-8 TOML file with one key per setting of the
// package, and command-line options that override its keys.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "packer/host/findings.h"
#include "packer/manifest/winget_values.h"

namespace onesetup {

enum class Setting {
    Name,
    LicenceTitle,
    LicenceText,
    InstallTitle,
    InstallText,
    Icon,
    Cover,
    RunAfter,
    Kill,
    ShortcutTarget,
    ShortcutName,
    ShortcutDescription,
    ErrorPage,
    Files,
    Archive,
    UninstallDisplayName,
    UninstallVersion,
    UninstallPublisher,
    UninstallUrl,
    VersionProductName,
    VersionProductVersion,
    VersionFileVersion,
    VersionCompany,
    VersionCopyright,
    VersionDescription,
    Compression,
    SignCommand,
};

// How a setting is spelled in the manifest and on the command line.
struct SettingKeys {
    Setting setting;
    const char* key;         // manifest key, dotted: "licence.text"
    const char* fileKey;     // for texts that may come from a file: "licence.file", else nullptr
    const char* option;      // "--licence-text"
    const char* fileOption;  // "--licence-file", else nullptr
    const char* help;        // one line for --help and the reference
};
const std::vector<SettingKeys>& settingKeys();
const SettingKeys& keysOf(Setting setting);

struct SettingValue {
    std::string value;             // the UTF-8 text, or a path as written
    bool fromFile = false;         // a licence or install text given as a file to read
    std::string key;               // how the publisher named it: "licence.file", "--kill"
    std::filesystem::path source;  // the manifest it came from; empty for the command line
    int line = 0;                  // line of the value in that manifest
    std::filesystem::path base;    // relative paths resolve against this folder

    std::filesystem::path path() const;  // value as a path, resolved against base
};

struct Manifest {
    std::filesystem::path file;  // empty when everything came from options
    std::string text;            // the manifest's own UTF-8 text
    bool parsed = true;          // false after a TOML syntax error
    std::map<Setting, SettingValue> values;
    std::set<Setting> refused;    // given, but refused (a number where a string belongs): not "left out"
    bool uninstallTable = false;  // the manifest has an [uninstall] table, even an empty one
    bool versionTable = false;    // the manifest has a [version] table, even an empty one
    WingetValues winget;          // the [winget] table, for `onesetup winget`; pack leaves it alone

    // The publisher asked for an uninstaller: the table or one of its keys given.
    bool wantsUninstaller() const;
    // The stub's resources are written for the package: an icon, or the
    // [version] table or one of its keys given.
    bool wantsOwnResources() const;

    const SettingValue* find(Setting setting) const;
};

// Reads and checks the manifest; problems go to findings with their line.
Manifest readManifest(const std::filesystem::path& file, Findings& findings);

// A command-line option replaces what the manifest says for that setting
// (for texts both the inline text and the file; for the payload both kinds).
void overrideSetting(Manifest& manifest, Setting setting, const std::string& value, bool fromFile);

// Checks that only make sense once the options are in: exactly one payload.
void checkPayloadGiven(const Manifest& manifest, Findings& findings);

}  // namespace onesetup
