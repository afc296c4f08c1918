// The package's settings made from the manifest: texts converted to GBK (the
// licence and install texts with CR LF line breaks, as the installer's text box
// needs), the icon and the cover read and checked. Every problem is collected,
// so the publisher sees them all at once.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/install_settings.h"
#include "core/version_info.h"
#include "packer/host/findings.h"
#include "packer/manifest/manifest.h"
#include "pictures/picture.h"

namespace onesetup {

struct SettingValues {
    InstallSettings settings;              // all but programArchive
    std::map<Setting, std::string> texts;  // the UTF-8 texts as given, for the checks against the payload
    // Setup.exe's version resource, when the package brings its own
    // resources (Manifest::wantsOwnResources); OriginalFilename is added
    // once the output's name is known.
    std::optional<VersionInfo> versionInfo;
};

// With replaceCharacters, a character without a GBK form that has a common
// stand-in (gbkStandIn) is written as it instead of refused.
SettingValues loadSettingValues(const Manifest& manifest, Findings& findings, bool replaceCharacters = false);

// LF, CR and CR LF line breaks all become CR LF.
std::string withCrLf(const std::string& text);

// "BMP", "JPEG", "PNG", "icon", "GIF", "PCX", or "unknown".
const char* pictureFormatName(PictureFormat format);

// Where a value came from, for messages: "licence.title (setup.toml, line 3)"
// or "--licence-title (command line)".
std::string describeOrigin(const SettingValue& value);

}  // namespace onesetup
