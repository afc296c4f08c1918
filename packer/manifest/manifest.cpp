/*
 * Turns a publisher's TOML manifest into a map from Setting to SettingValue, with every problem
 * reported to findings with its file and line. readManifest removes a UTF-8 byte-order mark, runs
 * the separate syntax scan, parses with toml++ and hands the root table to ManifestReader, which
 * walks the tables depth-first and builds dotted keys such as "licence.text". settingKeys is the
 * one table that ties each Setting to its manifest keys, options and help line; lookup,
 * suggestions and option names all read it. After reading, overrideSetting applies command-line
 * options, and only then should checkPayloadGiven run.
 */
#include "packer/manifest/manifest.h"

#include <algorithm>
#include <sstream>

#include <toml++/toml.h>

#include "packer/host/file_io.h"
#include "packer/manifest/manifest_syntax.h"
#include "packer/manifest/winget_table.h"

namespace onesetup {

namespace {

// "setup.toml, line 3": where a value is, as the publisher finds it.
std::string lineText(const std::filesystem::path& file, int line) {
    return pathToUtf8(file.filename()) + ", line " + std::to_string(line);
}

// toml++ counts source lines from 1, as the publisher's editor does.
int lineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// The edit distance between two short keys, to suggest the key meant.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // Levenshtein distance kept in one row: row[j] is the distance from a's first i characters to
    // b's first j. Example: "nmae" against "name" is 2, two substitutions, since a swap of
    // neighbours is not one step here.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The previous row's row[j-1], kept because row[j-1] is overwritten before row[j] needs
        // it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Both the inline key and the file key of each setting count as known, so "licence.fle" can still
// be matched to "licence.file".
std::vector<std::string> allKeys() {
    std::vector<std::string> keys;
    for (const SettingKeys& k : settingKeys()) {
        keys.push_back(k.key);
        if (k.fileKey != nullptr) keys.push_back(k.fileKey);
    }
    return keys;
}

std::string unknownKeyMessage(const std::string& key, const std::string& place) {
    std::string message = "unknown key \"" + key + "\" (" + place + ")";
    std::string best;
    // Only keys within distance 2 are suggested. Because the test is strict, the first of several
    // equally close keys in settingKeys order wins. Example: "licence.txt" is 1 from
    // "licence.text" and gets that suggestion, while a key 3 or more edits from every known key
    // gets none.
    std::size_t bestDistance = 3;
    for (const std::string& known : allKeys()) {
        const std::size_t d = editDistance(key, known);
        if (d < bestDistance) best = known, bestDistance = d;
    }
    if (!best.empty()) message += ": did you mean \"" + best + "\"?";
    return message;
}

class ManifestReader {
public:
    ManifestReader(Manifest& manifest, Findings& findings) : manifest_(manifest), findings_(findings) {}

    // prefix is the dotted path so far ("" at the root, "licence." inside [licence]), so every key
    // is compared in its full dotted form.
    void readTable(const toml::table& table, const std::string& prefix) {
        for (const auto& [name, node] : table) {
            const std::string key = prefix + std::string(name.str());
            // Matched with the prefix included, so only a top-level winget table goes to
            // readWingetTable; a nested one is treated like any other key.
            if (key == "winget") {
                if (const toml::table* sub = node.as_table()) {
                    manifest_.winget = readWingetTable(*sub, manifest_.file, findings_);
                } else {
                    findings_.error("\"winget\" (" + lineText(lineOf(node)) + ") must be a table: [winget]");
                }
                continue;
            }
            // A section, or an unknown table whose keys are then reported one by one.
            if (const toml::table* sub = node.as_table(); sub != nullptr && (isSection(key) || !isKey(key))) {
                // Set before recursing so an empty [uninstall] or [version] table still counts,
                // although it yields no values.
                if (key == "uninstall") manifest_.uninstallTable = true;
                if (key == "version") manifest_.versionTable = true;
                readTable(*sub, key + ".");
            } else {
                readValue(key, node);
            }
        }
    }

private:
    static bool isSection(const std::string& key) {
        return key == "licence" || key == "install" || key == "shortcut" || key == "uninstall" || key == "version" ||
               key == "signing";
    }

    static bool isKey(const std::string& key) {
        for (const SettingKeys& k : settingKeys()) {
            if (key == k.key || (k.fileKey != nullptr && key == k.fileKey)) return true;
        }
        return false;
    }

    void readValue(const std::string& key, const toml::node& node) {
        // A section name given a plain value, as in licence = "x", is refused with a hint at the
        // table form.
        if (isSection(key)) {
            findings_.error("\"" + key + "\" (" + lineText(lineOf(node)) + ") must be a table: [" + key + "]");
            return;
        }
        for (const SettingKeys& k : settingKeys()) {
            // key matches the inline form and fileKey the form read from a file; fromFile records
            // which one was used.
            if (key == k.key) return store(k.setting, key, node, false);
            if (k.fileKey != nullptr && key == k.fileKey) return store(k.setting, key, node, true);
        }
        findings_.error(unknownKeyMessage(key, lineText(lineOf(node))));
    }

    // Each value keeps its manifest file, line and that file's folder, so messages can point at it
    // and relative paths resolve against the manifest's folder rather than the working directory.
    // A string is accepted for every setting; the array forms are accepted only for Kill and
    // SignCommand.
    void store(Setting setting, const std::string& key, const toml::node& node, bool fromFile) {
        SettingValue value;
        value.key = key;
        value.fromFile = fromFile;
        value.source = manifest_.file;
        value.line = lineOf(node);
        value.base = manifest_.file.parent_path();
        if (const auto* s = node.as_string()) {
            value.value = s->get();
        } else if (setting == Setting::Kill && node.is_array()) {
            if (!joinNames(*node.as_array(), key, value)) {
                // Marked refused so that later checks know the setting was given, even though no
                // value was stored for it.
                manifest_.refused.insert(setting);
                return;
            }
        } else if (setting == Setting::SignCommand && node.is_array()) {
            // Kept as the array's TOML text, as --sign-command takes it.
            std::ostringstream text;
            // toml++ writes the array back as TOML text, for example ["a", "b"], which is the form
            // the option itself takes.
            text << *node.as_array();
            value.value = text.str();
        } else if (setting == Setting::SignCommand) {
            findings_.error("\"" + key + "\" (" + lineText(value.line) +
                            ") must be an array of strings: the program, then its arguments");
            manifest_.refused.insert(setting);
            return;
        } else {
            findings_.error("\"" + key + "\" (" + lineText(value.line) + ") must be a string" +
                            (setting == Setting::Kill ? " or an array of strings" : ""));
            manifest_.refused.insert(setting);
            return;
        }
        // Two keys for one setting, such as licence.text and licence.file, end here. The value
        // read first is kept, and the message names whichever comes earlier in the file first,
        // whatever order the table was walked in.
        const auto existing = manifest_.values.find(setting);
        if (existing != manifest_.values.end()) {
            const SettingValue& a = existing->second.line <= value.line ? existing->second : value;
            const SettingValue& b = existing->second.line <= value.line ? value : existing->second;
            findings_.error("give either \"" + a.key + "\" (" + lineText(a.line) + ") or \"" + b.key + "\" (" +
                            lineText(b.line) + "), not both");
            return;
        }
        manifest_.values[setting] = std::move(value);
    }

    // The kill list as an array: the names joined with the commas that separate them.
    bool joinNames(const toml::array& names, const std::string& key, SettingValue& value) {
        for (const toml::node& item : names) {
            const auto* s = item.as_string();
            if (s == nullptr) {
                findings_.error("\"" + key + "\" (" + lineText(lineOf(item)) + ") must hold only strings");
                return false;
            }
            if (s->get().find(',') != std::string::npos) {
                findings_.error("\"" + key + "\" (" + lineText(lineOf(item)) + "): the name \"" + s->get() +
                                "\" holds a comma, which separates the names");
                return false;
            }
            if (!value.value.empty()) value.value += ',';
            value.value += s->get();
        }
        return true;
    }

    std::string lineText(int line) const { return onesetup::lineText(manifest_.file, line); }

    Manifest& manifest_;
    Findings& findings_;
};

}  // namespace

// Built once on first call and returned by reference. The order of entries decides which
// suggestion wins a tie in unknownKeyMessage.
const std::vector<SettingKeys>& settingKeys() {
    static const std::vector<SettingKeys> keys = {
        {Setting::Name, "name", nullptr, "--name", nullptr,
         "the software's name (temporary archive, uninstall key, shortcut defaults)"},
        {Setting::LicenceTitle, "licence.title", nullptr, "--licence-title", nullptr, "caption of the licence page"},
        {Setting::LicenceText, "licence.text", "licence.file", "--licence-text", "--licence-file",
         "licence text shown before installing"},
        {Setting::InstallTitle, "install.title", nullptr, "--install-title", nullptr, "caption of the install page"},
        {Setting::InstallText, "install.text", "install.file", "--install-text", "--install-file",
         "introduction shown on the install page"},
        {Setting::Icon, "icon", nullptr, "--icon", nullptr, "icon file (.ico) for the window and for Setup.exe itself"},
        {Setting::Cover, "cover", nullptr, "--cover", nullptr, "cover picture: BMP, JPEG, PNG, ICO, GIF or PCX"},
        {Setting::RunAfter, "run-after", nullptr, "--run-after", nullptr,
         "program started after installing, relative to the target folder, with arguments"},
        {Setting::Kill, "kill", nullptr, "--kill", nullptr, "executable names of processes ended before installing"},
        {Setting::ShortcutTarget, "shortcut.target", nullptr, "--shortcut-target", nullptr,
         "desktop shortcut's target, relative to the target folder"},
        {Setting::ShortcutName, "shortcut.name", nullptr, "--shortcut-name", nullptr,
         "desktop shortcut's file name without .lnk"},
        {Setting::ShortcutDescription, "shortcut.description", nullptr, "--shortcut-description", nullptr,
         "desktop shortcut's description"},
        {Setting::ErrorPage, "error-page", nullptr, "--error-page", nullptr,
         "web address opened when installing fails"},
        {Setting::Files, "files", nullptr, "--files", nullptr, "payload folder, packed into a ZIP archive"},
        {Setting::Archive, "archive", nullptr, "--archive", nullptr, "payload as a ready ZIP archive"},
        {Setting::UninstallDisplayName, "uninstall.display-name", nullptr, "--uninstall-display-name", nullptr,
         "name in the list of installed programs (default: the software's name); asks for an uninstaller"},
        {Setting::UninstallVersion, "uninstall.version", nullptr, "--uninstall-version", nullptr,
         "version in the list of installed programs; asks for an uninstaller"},
        {Setting::UninstallPublisher, "uninstall.publisher", nullptr, "--uninstall-publisher", nullptr,
         "publisher in the list of installed programs; asks for an uninstaller"},
        {Setting::UninstallUrl, "uninstall.url", nullptr, "--uninstall-url", nullptr,
         "web address in the list of installed programs; asks for an uninstaller"},
        {Setting::VersionProductName, "version.product-name", nullptr, "--version-product-name", nullptr,
         "product name in Setup.exe's details (default: the software's name)"},
        {Setting::VersionProductVersion, "version.product-version", nullptr, "--version-product-version", nullptr,
         "product version in Setup.exe's details, 1 to 4 numbers: 1.2.3 (default: uninstall.version)"},
        {Setting::VersionFileVersion, "version.file-version", nullptr, "--version-file-version", nullptr,
         "file version in Setup.exe's details, 1 to 4 numbers (default: the product version)"},
        {Setting::VersionCompany, "version.company", nullptr, "--version-company", nullptr,
         "company in Setup.exe's details (default: uninstall.publisher)"},
        {Setting::VersionCopyright, "version.copyright", nullptr, "--version-copyright", nullptr,
         "copyright in Setup.exe's details"},
        {Setting::VersionDescription, "version.description", nullptr, "--version-description", nullptr,
         u8"file description in Setup.exe's details (default: \"<name> 安装程序\")"},
        {Setting::Compression, "compression", nullptr, "--compression", nullptr,
         "how the payload folder is packed: deflate (a ZIP archive, the default) or lzma2-solid (one solid 7z archive)"},
        {Setting::SignCommand, "signing.command", nullptr, "--sign-command", nullptr,
         "signs the uninstaller and Setup.exe: an array of strings, the program and its arguments, with {in} "
         "and {out} for the files, run without a shell: '[\"osslsigncode\", \"sign\", ..., \"-in\", \"{in}\", "
         "\"-out\", \"{out}\"]'"},
    };
    return keys;
}

// Every Setting has an entry in settingKeys, so the fallback to the first entry is not reached for
// those values.
const SettingKeys& keysOf(Setting setting) {
    for (const SettingKeys& k : settingKeys()) {
        if (k.setting == setting) return k;
    }
    return settingKeys().front();
}

// Example: base "/work/pkg" and value "files" give "/work/pkg/files", while an absolute value is
// kept as it is. With an empty base the relative path is returned unchanged.
std::filesystem::path SettingValue::path() const {
    const std::filesystem::path p = pathFromUtf8(value);
    return p.is_absolute() || base.empty() ? p : base / p;
}

bool Manifest::wantsUninstaller() const {
    return uninstallTable || find(Setting::UninstallDisplayName) != nullptr ||
           find(Setting::UninstallVersion) != nullptr || find(Setting::UninstallPublisher) != nullptr ||
           find(Setting::UninstallUrl) != nullptr;
}

// Any stored key with the 8-character prefix "version." counts, as does an icon or a [version]
// table, even an empty one.
bool Manifest::wantsOwnResources() const {
    if (versionTable || find(Setting::Icon) != nullptr) return true;
    for (const auto& [setting, value] : values) {
        if (std::string(keysOf(setting).key).compare(0, 8, "version.") == 0) return true;
    }
    return false;
}

const SettingValue* Manifest::find(Setting setting) const {
    const auto it = values.find(setting);
    return it == values.end() ? nullptr : &it->second;
}

Manifest readManifest(const std::filesystem::path& file, Findings& findings) {
    Manifest manifest;
    std::error_code ec;
    // Made absolute so that base, the parent folder, does not depend on the working directory when
    // the path is used later. If that fails, the path is used as given.
    manifest.file = std::filesystem::absolute(file, ec);
    if (ec) manifest.file = file;
    const ByteSet bytes = readWholeFile(file);
    manifest.text = std::string(bytes.asStringView());
    std::string_view document = manifest.text;
    // The mark is removed only from the parsed view; manifest.text keeps the file's bytes
    // unchanged.
    if (document.substr(0, 3) == "\xEF\xBB\xBF") document.remove_prefix(3);

    // The scan runs first and reports cases with its own clearer messages. When it finds a fault,
    // toml++ is never called, so at most one syntax error is reported.
    if (const std::optional<ManifestSyntaxFault> fault = findManifestSyntaxFault(document)) {
        findings.error(lineText(file, fault->line) + ", column " + std::to_string(fault->column) + ": " +
                       fault->message);
        manifest.parsed = false;
        return manifest;
    }
    toml::table root;
    try {
        root = toml::parse(document, pathToUtf8(file));
    } catch (const toml::parse_error& e) {
        findings.error(lineText(file, static_cast<int>(e.source().begin.line)) + ", column " +
                       std::to_string(e.source().begin.column) + ": " + std::string(e.description()));
        manifest.parsed = false;
        return manifest;
    }
    // The reader only holds references to manifest and findings, so a temporary is enough.
    ManifestReader(manifest, findings).readTable(root, "");
    return manifest;
}

void overrideSetting(Manifest& manifest, Setting setting, const std::string& value, bool fromFile) {
    const SettingKeys& keys = keysOf(setting);
    SettingValue v;
    v.value = value;
    v.fromFile = fromFile;
    v.key = fromFile ? keys.fileOption : keys.option;
    std::error_code ec;
    v.base = std::filesystem::current_path(ec);
    manifest.values[setting] = std::move(v);
    manifest.refused.erase(setting);
    // The payload is one thing: an option for one kind replaces the other.
    if (setting == Setting::Files) manifest.values.erase(Setting::Archive);
    if (setting == Setting::Archive) manifest.values.erase(Setting::Files);
}

// Runs after the options are in, because an option may supply the payload that the manifest lacks
// or replace one of two that it gives.
void checkPayloadGiven(const Manifest& manifest, Findings& findings) {
    const SettingValue* files = manifest.find(Setting::Files);
    const SettingValue* archive = manifest.find(Setting::Archive);
    if (files != nullptr && archive != nullptr) {
        findings.error("give the payload either as \"" + files->key + "\" or as \"" + archive->key + "\", not both");
    } else if (files == nullptr && archive == nullptr) {
        findings.error(
            "no payload: give a folder (files = \"folder\", --files) or a ZIP archive "
            "(archive = \"ready.zip\", --archive)");
    }
}

}  // namespace onesetup
