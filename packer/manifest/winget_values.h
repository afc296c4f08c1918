// The manifest's [winget] table: what `onesetup winget` writes into a winget
// manifest besides the facts it reads from Setup.exe. The package itself
// does not carry these: they describe the software to a catalogue, not to
// the person installing it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace onesetup {

struct WingetValues {
    bool given = false;                           // the manifest has a [winget] table
    std::optional<std::string> license;           // License: "MIT", "Proprietary", …
    std::optional<std::string> shortDescription;  // ShortDescription
    std::optional<std::string> description;       // Description
    std::optional<std::string> publisherUrl;      // PublisherUrl
    std::optional<std::string> licenseUrl;        // LicenseUrl
    std::optional<std::string> moniker;           // Moniker: a short name to install by
    std::vector<std::string> tags;                // Tags
};

}  // namespace onesetup
