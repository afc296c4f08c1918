/*
 * Writes the three winget manifests (version, installer and default locale) as YAML for an
 * existing Setup.exe. runWinget checks --id and --url, optionally reads the [winget] table from a
 * manifest, examines the Setup.exe, and requires both an uninstall entry and the license and short
 * description. It validates every field through wingetFieldProblem, reporting all problems at
 * once, then assembles the texts: package values come from the uninstall section and the [winget]
 * table, and the installer's SHA-256 comes from the file's bytes. Exit code 2 means a bad
 * argument, 1 any other failure, and 0 that all three files were written.
 */
#include "packer/commands/winget_command.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/install_switches.h"
#include "core/uninstall_info.h"
#include "packer/host/file_io.h"
#include "packer/host/findings.h"
#include "packer/setup/setup_report.h"
#include "packer/host/sha256.h"
#include "packer/host/text_encoding.h"
#include "packer/commands/winget_fields.h"
#include "packer/manifest/manifest.h"

namespace onesetup {
namespace {

const char* const manifestVersion = "1.6.0";
// Every text of a package is Chinese (GBK): the manifest's locale.
const char* const packageLocale = "zh-CN";

// A YAML scalar: a JSON string is a YAML double-quoted scalar.
std::string quoted(const std::string& utf8) {
    // Non-UTF-8 bytes are replaced rather than throwing, and -1 gives a single-line dump; JSON
    // string escapes are also valid in a YAML double-quoted scalar.
    return nlohmann::json(utf8).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Characters, not bytes: the schemas' lengths count characters.
std::size_t characters(const std::string& utf8) {
    std::size_t count = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "a中" is 4
    // bytes and counts as 2.
    for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string trimmed(const std::string& text) {
    // Strips spaces, tabs and line breaks at both ends; for example "  1.2 \n" becomes "1.2", and
    // an all-blank text becomes empty.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// winget's identifier: two to eight parts joined by dots, each 1 to 32
// characters, none of them blank, a dot, \ / : * ? " < > | or a control character.
bool validIdentifier(const std::string& id) {
    // The 128 limit counts bytes, before any part is measured in characters.
    if (id.size() > 128) return false;
    std::size_t parts = 0;
    std::size_t at = 0;
    for (;;) {
        // The last part runs to the end of the string; an empty part, as in "a..b" or "a.b.",
        // fails the length check.
        const std::size_t dot = std::min(id.find('.', at), id.size());
        const std::string part = id.substr(at, dot - at);
        const std::size_t length = characters(part);
        if (length < 1 || length > 32) return false;
        for (const char c : part) {
            const unsigned char u = static_cast<unsigned char>(c);
            // Every byte up to 0x20 (blank and control characters) and 0x7F are refused; bytes of
            // multi-byte UTF-8 characters pass.
            if (u <= 0x20 || u == 0x7F || std::string("\\/:*?\"<>|").find(c) != std::string::npos) return false;
        }
        ++parts;
        if (dot == id.size()) break;
        at = dot + 1;
    }
    // For example, "Pub.Tool" has 2 parts and passes; a name without any dot has 1 and fails.
    return parts >= 2 && parts <= 8;
}

bool validUrl(const std::string& url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos || colon + 3 >= url.size() || url.size() > 2048) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme == "http" || scheme == "https";
}

// Each file opens with a schema comment naming its manifest type and manifestVersion.
std::string header(const char* type) {
    return std::string("# Made by onesetup winget from the Setup.exe it describes.\n") +
           "# yaml-language-server: $schema=https://aka.ms/winget-manifest." + type + "." + manifestVersion +
           ".schema.json\n\n";
}

void writeText(const fs::path& path, const std::string& text) { writeWholeFile(path, text); }

}  // namespace

std::optional<EntryFacts> entryFacts(const InstallSettings& settings) {
    // No facts when the uninstall section does not parse; the entry's key is the fixed uninstall
    // key prefix followed by the software name converted to UTF-8.
    if (!parseUninstallInfo(settings.uninstallSection)) return std::nullopt;
    EntryFacts facts;
    facts.keyName = gbkToUtf8(settings.softwareName.view());
    facts.key = std::string(uninstallEntryKeys) + facts.keyName;
    return facts;
}

const char* wingetReturnResponse(int exitCode) {
    // The first row with a matching code wins; a code absent from the table maps to
    // "contactSupport".
    for (const ExitCodeDescription& e : silentExitTable) {
        if (static_cast<int>(e.code) == exitCode) return e.wingetResponse;
    }
    return "contactSupport";
}

int runWinget(const WingetRequest& request, std::FILE* out, std::FILE* err) {
    if (!validIdentifier(request.identifier)) {
        std::fprintf(err,
                     "error: --id \"%s\" is not a winget identifier: Publisher.App, 2 to 8 parts joined by dots, each "
                     "1 to 32 characters without blanks or \\ / : * ? \" < > |\n",
                     request.identifier.c_str());
        // Exit code 2 marks a bad argument, before any file is read.
        return 2;
    }
    if (!validUrl(request.url)) {
        std::fprintf(err, "error: --url \"%s\" is not an http:// or https:// address winget can download from\n",
                     request.url.c_str());
        return 2;
    }
    // The [winget] table of the manifest, when one is named.
    Manifest table;
    if (request.manifest) {
        Findings findings;
        try {
            table = readManifest(*request.manifest, findings);
        } catch (const PackerError& e) {
            std::fprintf(err, "error: --manifest: %s\n", e.what());
            return 1;
        }
        // Only errors are printed; warnings from reading the manifest are dropped here.
        for (const Finding& f : findings.all()) {
            if (f.severity == Severity::Error) std::fprintf(err, "error: %s\n", f.message.c_str());
        }
        if (findings.blocking(false)) return 1;
    }
    ByteSet image;
    try {
        image = readWholeFile(request.setup);
    } catch (const PackerError& e) {
        std::fprintf(err, "error: %s\n", e.what());
        return 1;
    }
    const SetupReport report = examineSetup(image);
    // A package the installer would refuse gets no manifests.
    if (const std::optional<std::string> why = installerObjection(report)) {
        std::fprintf(err, "error: %s: %s\n", pathToUtf8(request.setup).c_str(), why->c_str());
        return 1;
    }
    const InstallSettings& settings = report.settings;
    const std::optional<UninstallInfo> info = parseUninstallInfo(settings.uninstallSection);
    const std::optional<EntryFacts> entry = entryFacts(settings);
    if (!info || !entry) {
        std::fprintf(err,
                     "error: the package has no [uninstall] table: without its entry in the list of installed "
                     "programs winget can neither find nor remove the software (add [uninstall] with version and "
                     "publisher to the manifest)\n");
        return 1;
    }
    const std::string version = trimmed(gbkToUtf8(info->version.view()));
    const std::string publisher = trimmed(gbkToUtf8(info->publisher.view()));
    const std::string displayName = trimmed(gbkToUtf8(info->displayName.view()));
    const std::string homePage = trimmed(gbkToUtf8(info->url.view()));
    const WingetValues& given = table.winget;
    // Without a publisher-url in [winget], the uninstall section's url serves as both PackageUrl
    // and PublisherUrl.
    const std::string publisherUrl = given.publisherUrl.value_or(homePage);

    // What a catalogue says about the software comes from the publisher, never
    // from the pages' texts: a licence page's title is not a licence's name.
    std::vector<std::string> missing;
    if (!given.license) missing.push_back("license (winget's License)");
    if (!given.shortDescription) missing.push_back("short-description (winget's ShortDescription)");
    if (!missing.empty()) {
        // With two missing keys both are named, joined by "and"; the last %s names the manifest
        // file only when one was read.
        const std::string keys = missing.size() == 2 ? missing[0] + " and " + missing[1] : missing[0];
        std::fprintf(err,
                     "error: winget needs %s: give %s in the [winget] table of the manifest and name it with "
                     "--manifest%s\n",
                     keys.c_str(), missing.size() == 2 ? "them" : "it",
                     table.file.empty() ? "" : (" (" + pathToUtf8(table.file.filename()) + " has none)").c_str());
        return 1;
    }

    // Every field as winget's schemas take it; all problems at once.
    std::vector<WingetField> fields = {
        {"PackageVersion", "[uninstall] version", version, 1, 128, WingetForm::Version},
        {"Publisher", "[uninstall] publisher", publisher, 2, 256, WingetForm::Line},
        {"PackageName", "[uninstall] display-name, or name", displayName, 2, 256, WingetForm::Line},
        {"ProductCode", "name", entry->keyName, 1, 255, WingetForm::Line},
        {"License", "[winget] license", *given.license, 3, 512, WingetForm::Line},
        {"ShortDescription", "[winget] short-description", *given.shortDescription, 3, 256, WingetForm::Line},
    };
    // Optional fields are validated only when they have a value, and appear in the locale file
    // under the same conditions.
    if (!homePage.empty()) fields.push_back({"PackageUrl", "[uninstall] url", homePage, 1, 2048, WingetForm::Url});
    if (!publisherUrl.empty()) {
        fields.push_back({"PublisherUrl", given.publisherUrl ? "[winget] publisher-url" : "[uninstall] url",
                          publisherUrl, 1, 2048, WingetForm::Url});
    }
    if (given.licenseUrl)
        fields.push_back({"LicenseUrl", "[winget] license-url", *given.licenseUrl, 1, 2048, WingetForm::Url});
    if (given.description)
        fields.push_back({"Description", "[winget] description", *given.description, 3, 10000, WingetForm::Text});
    if (given.moniker) fields.push_back({"Moniker", "[winget] moniker", *given.moniker, 1, 40, WingetForm::Line});
    // Tag problems come first, then one line per failing field, so everything is reported in a
    // single run.
    std::vector<std::string> problems = wingetTagProblems(given.tags, "[winget] tags");
    for (const WingetField& f : fields) {
        if (const std::optional<std::string> why = wingetFieldProblem(f))
            problems.push_back(std::string("winget's ") + f.name + " (" + f.source + ") " + *why);
    }
    for (const std::string& p : problems) std::fprintf(err, "error: %s\n", p.c_str());
    if (!problems.empty()) return 1;

    std::string hash = sha256Hex(image);
    // The hex digest is uppercased in place; digits are left as they are.
    for (char& c : hash) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    const std::string id = quoted(request.identifier);
    // The identifier and version lines are shared by all three files, so they always agree.
    const std::string common = "PackageIdentifier: " + id + "\nPackageVersion: " + quoted(version) + "\n";

    const std::string versionFile = header("version") + common + "DefaultLocale: " + packageLocale +
                                    "\nManifestType: version\nManifestVersion: " + manifestVersion + "\n";

    std::string installer = header("installer") + common + "InstallerLocale: " + packageLocale +
                            "\nInstallerType: exe\nScope: " + entry->scope +
                            "\nInstallModes:\n- interactive\n- silent\n- silentWithProgress\n"
                            "InstallerSwitches:\n"
                            "  Silent: /S\n"
                            "  SilentWithProgress: /S\n"
                            "  Log: " + quoted("\"/LOG=<LOGPATH>\"") + "\n"
                            "  InstallLocation: " + quoted("\"/DIR=<INSTALLPATH>\"") + "\n"
                            "ExpectedReturnCodes:\n";
    // Each non-zero code from the silent exit table becomes an expected return code with its
    // winget response; code 0 is skipped.
    for (const ExitCodeDescription& e : silentExitTable) {
        const int code = static_cast<int>(e.code);
        if (code == 0) continue;
        installer += "- InstallerReturnCode: " + std::to_string(code) + "\n  ReturnResponse: " +
                     wingetReturnResponse(code) + "\n";
    }
    installer += "UpgradeBehavior: install\n"
                 "ElevationRequirement: elevatesSelf\n"
                 "AppsAndFeaturesEntries:\n"
                 "- DisplayName: " + quoted(displayName) + "\n"
                 "  Publisher: " + quoted(publisher) + "\n"
                 "  DisplayVersion: " + quoted(version) + "\n"
                 "  ProductCode: " + quoted(entry->keyName) + "\n"
                 "Installers:\n"
                 "- Architecture: x86\n"
                 "  InstallerUrl: " + quoted(request.url) + "\n"
                 "  InstallerSha256: " + hash + "\n"
                 "ManifestType: installer\nManifestVersion: " + manifestVersion + "\n";

    std::string locale = header("defaultLocale") + common + "PackageLocale: " + packageLocale +
                         "\nPublisher: " + quoted(publisher) + "\n";
    if (!publisherUrl.empty()) locale += "PublisherUrl: " + quoted(publisherUrl) + "\n";
    locale += "PackageName: " + quoted(displayName) + "\n";
    if (!homePage.empty()) locale += "PackageUrl: " + quoted(homePage) + "\n";
    locale += "License: " + quoted(*given.license) + "\n";
    if (given.licenseUrl) locale += "LicenseUrl: " + quoted(*given.licenseUrl) + "\n";
    locale += "ShortDescription: " + quoted(*given.shortDescription) + "\n";
    if (given.description) locale += "Description: " + quoted(*given.description) + "\n";
    if (given.moniker) locale += "Moniker: " + quoted(*given.moniker) + "\n";
    if (!given.tags.empty()) {
        locale += "Tags:\n";
        for (const std::string& tag : given.tags) locale += "- " + quoted(tag) + "\n";
    }
    locale += std::string("ManifestType: defaultLocale\nManifestVersion: ") + manifestVersion + "\n";

    // The entries hold references to the texts built above, and each file name starts with the
    // identifier.
    const struct {
        std::string name;
        const std::string& text;
    } files[] = {
        {request.identifier + ".yaml", versionFile},
        {request.identifier + ".installer.yaml", installer},
        {request.identifier + ".locale." + packageLocale + ".yaml", locale},
    };
    // Files are written one at a time and each path is printed once written, so a failure part way
    // leaves the earlier files in place and exits with 1.
    try {
        fs::create_directories(request.folder);
        for (const auto& f : files) {
            const fs::path path = request.folder / pathFromUtf8(f.name);
            writeText(path, f.text);
            std::fprintf(out, "%s\n", pathToUtf8(path).c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(err, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace onesetup
