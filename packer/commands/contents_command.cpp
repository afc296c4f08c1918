// inspect: what a Setup.exe holds, for people (text) and for programs (JSON).
#include <nlohmann/json.hpp>

#include "core/install_switches.h"
#include "core/md5.h"
#include "core/uninstall_info.h"
#include "packer/host/file_io.h"
#include "packer/host/findings.h"
#include "packer/manifest/setting_values.h"
#include "packer/commands/setup_commands.h"
#include "packer/host/progress.h"
#include "packer/host/sha256.h"
#include "packer/host/text_encoding.h"
#include "packer/commands/winget_command.h"
#include "packer/payload/zip_times.h"
#include "pictures/picture.h"

namespace onesetup {

namespace {

// How the archive is packed and how small it is: the archive's size over
// what its entries unpack to (0 for an archive with nothing to unpack).
struct ArchiveSaving {
    // archiveSaving sets this to "lzma2-solid" or "deflate"; it becomes compression.mode in the
    // JSON.
    const char* mode;
    std::uint64_t archiveBytes = 0;
    std::uint64_t unpackedBytes = 0;
    // Example: 30 MB of archive for 100 MB unpacked gives 0.3, which the text report prints as
    // 30.0 %. An empty listing gives 0 instead of dividing by zero.
    double ratio() const {
        return unpackedBytes == 0 ? 0.0 : static_cast<double>(archiveBytes) / static_cast<double>(unpackedBytes);
    }
};

// The filter of a solid archive's data, by the name 7-Zip gives it.
const char* solidFilterName(SolidArchive::Filter filter) {
    // Filter::None, and any value outside the listed cases, ends as "none".
    switch (filter) {
    case SolidArchive::Filter::Bcj2: return "BCJ2";
    case SolidArchive::Filter::X86: return "BCJ";
    case SolidArchive::Filter::None: break;
    }
    return "none";
}

// archiveBytes is the size of the programArchive setting in the package. unpackedBytes sums the
// sizes of the listed entries, and the solid flag picks the mode label.
ArchiveSaving archiveSaving(const SetupReport& report) {
    ArchiveSaving saving{report.listing.solid ? "lzma2-solid" : "deflate"};
    saving.archiveBytes = report.settings.programArchive.size();
    for (const ArchiveEntryInfo& e : report.listing.entries) saving.unpackedBytes += e.size;
    return saving;
}

using Json = nlohmann::ordered_json;

// An empty setting is reported as "none" without being passed to recognisePicture.
const char* formatName(const ByteSet& bytes) {
    return bytes.empty() ? "none" : pictureFormatName(recognisePicture(bytes));
}

// In each row fieldsOf builds, exactly one of text and bytes is set. picture is true only for the
// two image settings.
struct Field {
    const char* name;
    const GbkText* text;   // a text field, or
    const ByteSet* bytes;  // a bytes field
    bool picture;
};

// The rows point into s, so s must outlive the vector. Their order sets both the key order of the
// JSON settings object (ordered_json keeps insertion order) and the line order in the text report.
// name serves as the JSON key and as the text label.
std::vector<Field> fieldsOf(const InstallSettings& s) {
    return {
        {"licenceTitle", &s.licenceTitle, nullptr, false},
        {"licenceText", &s.licenceText, nullptr, false},
        {"softwareIcon", nullptr, &s.softwareIcon, true},
        {"coverPicture", nullptr, &s.coverPicture, true},
        {"programArchive", nullptr, &s.programArchive, false},
        {"installTitle", &s.installTitle, nullptr, false},
        {"installText", &s.installText, nullptr, false},
        {"runAfterCommand", &s.runAfterCommand, nullptr, false},
        {"KillList", &s.killList, nullptr, false},
        {"ShortcutSpec", &s.shortcutSpec, nullptr, false},
        {"softwareName", &s.softwareName, nullptr, false},
        {"errorPageAddress", &s.errorPageAddress, nullptr, false},
    };
}

// ok tells a read failure apart from an empty file. Only PackerError is caught: its message goes
// to err, and an empty ByteSet comes back with ok false.
ByteSet loadSetup(const std::filesystem::path& setup, std::FILE* err, bool& ok) {
    try {
        ok = true;
        return readWholeFile(setup);
    } catch (const PackerError& e) {
        std::fprintf(err, "error: %s\n", e.what());
        ok = false;
        return ByteSet();
    }
}

// A text of the package as UTF-8 that keeps every byte: one that is no GBK
// character (a damaged package) shows as \xNN.
std::string reportText(std::string_view gbk) { return gbkToUtf8(gbk, NotGbk::Escape); }

// %02X pads to at least two hex digits and grows as needed: 5 shows as 0x05, 0x2010 as 0x2010.
std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

// A text from the file as a terminal may show it: control characters (C0
// but the tab, DEL and C1, which start a terminal's escape sequences) as
// \xNN or \u00NN,
// so that what a file holds cannot move the cursor, recolour or retitle the
// terminal. Line breaks in a text show as further lines under the first.
std::string forTerminal(const std::string& utf8) {
    std::string shown;
    char escaped[16];
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // A CR just before an LF is dropped, so a Windows line ending makes one break. A lone CR
        // falls to the escape branch as \x0D.
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
        if (c == '\n') {
            // Eighteen spaces line the next line up with the value column that the %-18s labels
            // leave.
            shown += '\n' + std::string(18, ' ');
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(utf8[++i])));
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// The label is padded to 18 columns, and the value always goes through forTerminal, whatever its
// source.
void printText(std::FILE* out, const char* label, const std::string& utf8) {
    std::fprintf(out, "%-18s%s\n", label, forTerminal(utf8).c_str());
}

// A non-empty problem replaces every other resource line. Icon sizes are joined as "16x16, 32x32".
// Version strings are indented two spaces, with keys and values converted from UTF-16 and escaped
// like any other text from the file.
void printResources(std::FILE* out, const ResourceReport& resources) {
    if (!resources.problem.empty()) {
        std::fprintf(out, "%-18s%s\n", "resources", resources.problem.c_str());
        return;
    }
    std::string sizes;
    for (const auto& [width, height] : resources.iconSizes)
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(width) + "x" + std::to_string(height);
    std::fprintf(out, "%-18s%s\n", "icon", sizes.empty() ? "none" : sizes.c_str());
    if (!resources.version) {
        std::fprintf(out, "%-18snone\n", "version");
        return;
    }
    std::fprintf(out, "%-18sfile %s, product %s\n", "version",
                 formatVersionNumber(resources.version->fileVersion).c_str(),
                 formatVersionNumber(resources.version->productVersion).c_str());
    for (const auto& [key, value] : resources.version->strings) {
        std::fprintf(out, "  %-18s%s\n", forTerminal(utf16ToUtf8(key)).c_str(),
                     forTerminal(utf16ToUtf8(value)).c_str());
    }
}

// A signature as inspect --json shows it; null for none.
Json signatureJson(const std::optional<SignatureReport>& signature) {
    // The digest name is picked by the enum's integer value, so the enum must keep the order
    // unknown, matches, differs. A missing signature, and an empty subject or problem, become JSON
    // null rather than "".
    if (!signature) return nullptr;
    const char* const digests[] = {"unknown", "matches", "differs"};
    Json json = {{"tableSize", signature->tableSize}, {"digest", digests[static_cast<int>(signature->digest)]}};
    json["subject"] = signature->subject.empty() ? Json(nullptr) : Json(signature->subject);
    json["problem"] = signature->problem.empty() ? Json(nullptr) : Json(signature->problem);
    return json;
}

}  // namespace

// Builds the inspect --json report with ordered_json, so keys appear in the order they are
// assigned here. Absent parts are null rather than left out, with two exceptions. sha256 is
// omitted when the caller passes an empty string, and compression.filter appears only for a solid
// archive.
std::string reportJson(const SetupReport& report, const std::string& fileSha256) {
    Json json;
    if (!fileSha256.empty()) json["sha256"] = fileSha256;
    json["integrity"] = integrityName(report.integrity);
    json["storedCode"] = reportText(report.storedCode.view());
    json["computedCode"] = reportText(report.computedCode.view());
    if (report.block.status == BlockStatus::Found) {
        // Offset and size are given only when the package block was found; otherwise package is
        // null.
        json["package"] = {{"offset", report.block.overlayOffset}, {"size", report.block.package.size()}};
    } else {
        json["package"] = nullptr;
    }
    json["madeBy"] = report.stubVersion ? Json("onesetup " + *report.stubVersion) : Json(nullptr);
    json["notAnInstaller"] =
        report.stubProblem ? Json("the program the package follows " + *report.stubProblem) : Json(nullptr);
    if (report.certificate) {
        json["certificate"] = {{"offset", report.certificate->offset}, {"size", report.certificate->size}};
    } else {
        json["certificate"] = nullptr;
    }
    json["signature"] = signatureJson(report.signature);
    json["uninstallerSignature"] = signatureJson(report.uninstallerSignature);
    Json settings = Json::object();
    for (const Field& f : fieldsOf(report.settings)) {
        if (f.text != nullptr) {
            settings[f.name] = reportText(f.text->view());
        } else {
            // Bytes settings are given by size and MD5, not content. Pictures add their recognised
            // format, which is "none" when empty.
            Json bytes = {{"size", f.bytes->size()}, {"md5", md5Hex(*f.bytes).str()}};
            if (f.picture) bytes["format"] = formatName(*f.bytes);
            settings[f.name] = bytes;
        }
    }
    json["settings"] = settings;
    // What Explorer shows: the program's icon and version resource.
    const ResourceReport& resources = report.resources;
    Json icon = Json::array();
    for (const auto& [width, height] : resources.iconSizes) icon.push_back({{"width", width}, {"height", height}});
    Json version = nullptr;
    if (resources.version) {
        Json strings = Json::object();
        for (const auto& [key, value] : resources.version->strings) strings[utf16ToUtf8(key)] = utf16ToUtf8(value);
        version = {{"fileVersion", formatVersionNumber(resources.version->fileVersion)},
                   {"productVersion", formatVersionNumber(resources.version->productVersion)},
                   {"strings", strings}};
    }
    json["resources"] = {{"icon", icon},
                         {"version", version},
                         {"problem", resources.problem.empty() ? Json(nullptr) : Json(resources.problem)}};
    // The optional uninstall section: null when the package has none.
    if (const std::optional<UninstallInfo> info = parseUninstallInfo(report.settings.uninstallSection)) {
        json["uninstall"] = {{"displayName", gbkToUtf8(info->displayName.view())},
                             {"version", gbkToUtf8(info->version.view())},
                             {"publisher", gbkToUtf8(info->publisher.view())},
                             {"url", gbkToUtf8(info->url.view())}};
    } else {
        json["uninstall"] = nullptr;
    }
    Json entries = Json::array();
    for (const ArchiveEntryInfo& e : report.listing.entries) {
        // Entry names are converted from GBK with escapes like the settings, and writeTime is an
        // ISO UTC text.
        entries.push_back({{"name", reportText(e.name)},
                           {"size", e.size},
                           {"compressedSize", e.compressedSize},
                           {"attributes", e.attributes},
                           {"writeTime", isoUtc(e.writeTime)}});
    }
    json["entries"] = entries;
    const ArchiveSaving saving = archiveSaving(report);
    json["compression"] = {{"mode", saving.mode},
                           {"archiveBytes", saving.archiveBytes},
                           {"unpackedBytes", saving.unpackedBytes},
                           {"ratio", saving.ratio()}};
    // Only a solid archive names its filter; a deflate archive has no filter key.
    if (report.listing.solid) json["compression"]["filter"] = solidFilterName(report.listing.solidFilter);
    Json switches = Json::array();
    // The switch and exit-code tables do not depend on the report, so every report lists the same
    // ones for deployment tools to read.
    for (const SwitchDescription& d : installSwitchTable)
        switches.push_back({{"switch", d.form}, {"meaning", d.english}});
    json["installerSwitches"] = switches;
    // What a deployment tool needs: the entry's key name (winget's
    // ProductCode), where it is written, and what each exit code means.
    if (const std::optional<EntryFacts> entry = entryFacts(report.settings)) {
        json["uninstallEntry"] = {{"keyName", entry->keyName},
                                  {"key", entry->key},
                                  {"view", entry->view},
                                  {"scope", entry->scope},
                                  {"scopeWithoutAdministratorRights", entry->scopeWithoutAdministratorRights}};
    } else {
        json["uninstallEntry"] = nullptr;
    }
    Json exitCodes = Json::array();
    for (const ExitCodeDescription& e : silentExitTable) {
        Json code = {{"code", static_cast<int>(e.code)}, {"meaning", e.english}};
        // Every exit code but Installed carries winget's return response for that code.
        if (e.code != SilentExit::Installed) code["winget"] = wingetReturnResponse(static_cast<int>(e.code));
        exitCodes.push_back(code);
    }
    json["exitCodes"] = exitCodes;
    // Every text above is valid UTF-8; the handler is a second line of defence.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Returns 1 only when the file cannot be read. A file that is no installer still gets its report
// and returns 0. With json, the whole report, including the SHA-256 of the file's bytes, goes to
// out and nothing else is printed.
int runInspect(const std::filesystem::path& setup, bool json, std::FILE* out, std::FILE* err) {
    bool ok = false;
    const ByteSet image = loadSetup(setup, err, ok);
    if (!ok) return 1;
    const SetupReport report = examineSetup(image);
    if (json) {
        std::fputs(reportJson(report, sha256Hex(image)).c_str(), out);
        return 0;
    }
    std::fprintf(out, "%-18s%s\n", "file", pathToUtf8(setup).c_str());
    if (report.block.status == BlockStatus::Found) {
        std::fprintf(out, "%-18sat byte %llu, %llu bytes\n", "package",
                     static_cast<unsigned long long>(report.block.overlayOffset),
                     static_cast<unsigned long long>(report.block.package.size()));
    } else {
        // With no package found, installerObjection's reason, or "none", fills the package line.
        const std::optional<std::string> why = installerObjection(report);
        printText(out, "package", why ? *why : "none");
    }
    // A package can follow a program that is not an onesetup stub; the installer line then says
    // why.
    if (report.block.status == BlockStatus::Found && report.stubProblem) {
        printText(out, "installer", "none: the program the package follows " + *report.stubProblem);
    }
    if (report.block.status == BlockStatus::Found) {
        // A stub that names no version prints "unknown" with a hint.
        std::fprintf(out, "%-18s%s\n", "made by",
                     report.stubVersion ? ("onesetup " + *report.stubVersion).c_str()
                                        : "unknown (its stub names no onesetup version: one older than 1.0.0?)");
    }
    if (report.signature) {
        std::fprintf(out, "%-18s%s, at byte %llu\n", "signature", describeSignature(*report.signature).c_str(),
                     static_cast<unsigned long long>(report.certificate->offset));
    } else {
        std::fprintf(out, "%-18snone\n", "signature");
    }
    std::fprintf(out, "%-18s%s\n", "uninst signature",
                 report.uninstallerSignature ? describeSignature(*report.uninstallerSignature).c_str() : "none");
    std::fprintf(out, "%-18s%s\n", "integrity", integrityName(report.integrity));
    printText(out, "stored code", reportText(report.storedCode.view()));
    printText(out, "computed code", reportText(report.computedCode.view()));
    printResources(out, report.resources);
    // Without a package there are no settings or entries to show, so the report ends after the
    // resources.
    if (report.block.status != BlockStatus::Found) return 0;

    std::fprintf(out, "\n");
    for (const Field& f : fieldsOf(report.settings)) {
        if (f.text != nullptr) {
            printText(out, f.name, gbkToUtf8(f.text->view()));
        } else {
            std::string line = std::to_string(f.bytes->size()) + " bytes";
            // Format and MD5 are added only for a non-empty setting, so an empty one shows "0
            // bytes" alone.
            if (f.picture && !f.bytes->empty()) line += std::string(", ") + formatName(*f.bytes);
            if (!f.bytes->empty()) line += ", md5 " + md5Hex(*f.bytes).str();
            std::fprintf(out, "%-18s%s\n", f.name, line.c_str());
        }
    }
    const GbkText& uninstall = report.settings.uninstallSection;
    // An empty uninstall section means neither an uninstaller nor an entry, and the line says so.
    printText(out, "uninstall",
              uninstall.empty() ? std::string("none (no uninstaller, no entry)") : gbkToUtf8(uninstall.view()));
    // A listing problem is appended in parentheses after the count, escaped like other text from
    // the file.
    std::fprintf(out, "\n%zu entries%s\n", report.listing.entries.size(),
                 report.listing.problem.empty() ? "" : forTerminal(" (" + report.listing.problem + ")").c_str());
    const ArchiveSaving saving = archiveSaving(report);
    // The mode text names the archive kind and, for a solid archive, its x86 filter from
    // solidFilterName.
    const std::string mode =
        !report.listing.solid ? std::string("deflate (a ZIP archive)")
        : report.listing.solidFilter == SolidArchive::Filter::None
            ? std::string("lzma2-solid (one solid 7z archive, LZMA2 alone)")
            : std::string("lzma2-solid (one solid 7z archive, LZMA2 under the x86 ") +
                  solidFilterName(report.listing.solidFilter) + " filter)";
    // %.1f %% prints the ratio as a percentage, e.g. 0.3 as 30.0 %.
    std::fprintf(out, "%-18s%s, %s for %s unpacked (%.1f %%)\n", "compression", mode.c_str(),
                 formatBytes(saving.archiveBytes).c_str(), formatBytes(saving.unpackedBytes).c_str(),
                 100.0 * saving.ratio());
    std::fprintf(out, "  %-10s %12s %12s  %-20s  %s\n", "attributes", "size", "compressed", "written (UTC)", "name");
    for (const ArchiveEntryInfo& e : report.listing.entries) {
        // One row per entry: attributes in hex, unpacked and archived sizes, write time, and the
        // name converted from GBK and escaped for the terminal.
        std::fprintf(out, "  %-10s %12llu %12llu  %-20s  %s\n", hex32(e.attributes).c_str(),
                     static_cast<unsigned long long>(e.size), static_cast<unsigned long long>(e.compressedSize),
                     isoUtc(e.writeTime).c_str(), forTerminal(gbkToUtf8(e.name)).c_str());
    }
    // What a publisher can tell administrators: the stub's own switches.
    std::fprintf(out, "\ninstaller switches (unattended install)\n");
    for (const SwitchDescription& d : installSwitchTable) std::fprintf(out, "  %-14s%s\n", d.form, d.english);
    std::fprintf(out, "\nexit codes of a silent install (/S)\n");
    for (const ExitCodeDescription& e : silentExitTable)
        std::fprintf(out, "  %-14d%s\n", static_cast<int>(e.code), e.english);
    // The uninstall entry lines appear only when entryFacts finds an entry for these settings.
    if (const std::optional<EntryFacts> entry = entryFacts(report.settings)) {
        std::fprintf(out, "\n%-18s%s (winget's ProductCode)\n", "entry key name", entry->keyName.c_str());
        std::fprintf(out, "%-18sHKLM\\%s, %s view; scope %s (%s without administrator rights: HKCU)\n", "entry",
                     entry->key.c_str(), entry->view, entry->scope, entry->scopeWithoutAdministratorRights);
    }
    // The SHA-256 covers the whole file as read, the same bytes the JSON sha256 uses.
    std::fprintf(out, "%-18s%s\n", "sha256", sha256Hex(image).c_str());
    return 0;
}

}  // namespace onesetup
