/*
 * Writes a first manifest for a program folder and reports what it guessed and what the user must
 * check. It locates the payload folder and the software's own folder inside it. It then fills a
 * ManifestDraft in manifest order: name and files, main program, icon, licence, install and
 * shortcut tables, then version tables from the main program's resources. Each guessed file runs
 * through the setting checks pack applies, so a file that would not load is named under check
 * instead of being written. The draft goes to a temporary file and is renamed into place only if
 * the manifest name is still free.
 */
#include "packer/commands/init_command.h"

#include "packer/commands/init_manifest.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/version_info.h"
#include "packer/host/file_io.h"
#include "packer/host/findings.h"
#include "packer/host/text_encoding.h"
#include "packer/manifest/manifest.h"
#include "packer/manifest/setting_values.h"
#include "packer/payload/entry_rules.h"
#include "packer/setup/setup_report.h"

namespace onesetup {

namespace {

namespace fs = std::filesystem;

// Only ASCII letters change; the bytes of UTF-8 characters pass through, so non-ASCII names
// compare as written.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// compare clamps the length to the text, so a text shorter than prefix never matches.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The names in a folder, sorted, split into files and folders.
struct Listing {
    std::vector<std::string> files;  // UTF-8 names
    std::vector<std::string> folders;
};

// Errors are not reported. A folder that cannot be listed gives an empty listing, and an entry
// whose kind cannot be read counts as a file. Sorting by UTF-8 bytes makes every later "first
// match" the same from run to run.
Listing listFolder(const fs::path& folder) {
    Listing listing;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = pathToUtf8(e.path().filename());
        std::error_code kind;
        if (e.is_directory(kind)) {
            listing.folders.push_back(name);
        } else {
            listing.files.push_back(name);
        }
    }
    std::sort(listing.files.begin(), listing.files.end());
    std::sort(listing.folders.begin(), listing.folders.end());
    return listing;
}

// A path for the manifest, relative to its folder, with "/" between folders.
std::string manifestPath(const fs::path& path, const fs::path& manifestFolder) {
    // Example: with the manifest in C:\work, C:\work\dist\App becomes dist/App. An empty relative
    // path becomes ".".
    std::string text = pathToUtf8(path.lexically_relative(manifestFolder));
    if (text.empty()) text = ".";
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Whether a value for this setting would load without a problem, by the
// rules pack applies; the problems otherwise.
std::vector<std::string> problemsOf(Setting setting, const std::string& value, bool fromFile, const fs::path& base) {
    Manifest manifest;
    SettingValue v;
    v.value = value;
    v.fromFile = fromFile;
    v.key = fromFile && keysOf(setting).fileKey != nullptr ? keysOf(setting).fileKey : keysOf(setting).key;
    v.base = base;
    manifest.values[setting] = v;
    Findings findings;
    loadSettingValues(manifest, findings);
    std::vector<std::string> problems;
    for (const Finding& f : findings.all()) problems.push_back(f.message);
    return problems;
}

// The text of a version resource's key, trimmed; empty when absent.
std::string versionString(const VersionInfo& info, const char16_t* key) {
    for (const auto& [k, value] : info.strings) {
        if (k == key) {
            std::string text = utf16ToUtf8(value);
            const std::size_t first = text.find_first_not_of(" \t");
            if (first == std::string::npos) return std::string();
            return text.substr(first, text.find_last_not_of(" \t") - first + 1);
        }
    }
    return std::string();
}

// The tab counts too, since every byte below 0x20 and DEL does.
bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A one-line text of the version resource for a GBK key ([uninstall]): with
// the usual stand-ins, or nothing (and a note) when it still has no GBK form.
std::optional<std::string> gbkLine(const std::string& text, const std::string& key, ManifestDraft& guess) {
    if (text.empty() || hasControlCharacter(text)) return std::nullopt;
    const std::string replaced = withGbkStandIns(text);
    if (!gbkFaults(replaced).empty()) {
        guess.check(key + ": the program's \"" + text + "\" has characters without a GBK form; give it by hand");
        return std::nullopt;
    }
    return replaced;
}

// The installer unpacks the payload into the folder the user picks: the
// payload holds one folder, the software's, with the program in it. Given
// that payload folder, or the program's folder when its parent holds nothing
// else.
struct PayloadFolder {
    fs::path payload;
    fs::path top;
};

// The given folder is tried first as the payload: if it holds exactly one folder and no files,
// that folder is the software's. Otherwise its parent is tried, with the given folder as the
// software's. Example: when dist/ holds only App/, giving either dist or dist/App yields payload
// dist and top dist/App. A root is its own parent, so it has no parent to try.
std::optional<PayloadFolder> findPayloadFolder(const fs::path& folder) {
    const Listing here = listFolder(folder);
    if (here.files.empty() && here.folders.size() == 1)
        return PayloadFolder{folder, folder / pathFromUtf8(here.folders[0])};
    if (!folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
    const Listing parent = listFolder(folder.parent_path());
    if (parent.files.empty() && parent.folders.size() == 1) return PayloadFolder{folder.parent_path(), folder};
    return std::nullopt;
}

// The main program: the only .exe, or the one named like the folder.
std::string guessMainProgram(const Listing& program, const std::string& name, ManifestDraft& guess) {
    // Extensions compare case-insensitively for ASCII, so APP.EXE counts. Among several .exe
    // files, the one whose stem equals the folder name, ignoring ASCII case, wins. With no .exe or
    // no such match, a check note asks for run-after and the shortcut target, and an empty string
    // is returned.
    std::vector<std::string> programs;
    for (const std::string& f : program.files) {
        if (lower(pathToUtf8(pathFromUtf8(f).extension())) == ".exe") programs.push_back(f);
    }
    if (programs.size() == 1) {
        guess.guessed("the main program " + programs.front() + ", the only .exe");
        return programs.front();
    }
    for (const std::string& p : programs) {
        if (lower(pathToUtf8(pathFromUtf8(p).stem())) == lower(name)) {
            guess.guessed("the main program " + p + ", named like the folder");
            return p;
        }
    }
    guess.check(programs.empty() ? "no .exe in " + name + "/: give run-after and [shortcut] target"
                                 : "several .exe files and none named like the folder: give run-after and "
                                   "[shortcut] target");
    return std::string();
}

// The first file in places that fits and that pack takes as it is, as a path
// for the manifest; a file that fits but would not load is named under check.
std::string findAccepted(const std::vector<fs::path>& places, bool (*fits)(const std::string& name), Setting setting,
                         bool fromFile, const fs::path& manifestFolder, ManifestDraft& guess) {
    // Places are searched in order, and files in sorted order. Each file that passes the name test
    // is tried as the setting's value; a rejected one adds a check note and the search goes on. An
    // empty result means no fitting file was accepted.
    for (const fs::path& place : places) {
        for (const std::string& f : listFolder(place).files) {
            if (!fits(f)) continue;
            const std::string value = manifestPath(place / pathFromUtf8(f), manifestFolder);
            const std::vector<std::string> problems = problemsOf(setting, value, fromFile, manifestFolder);
            if (problems.empty()) return value;
            guess.check(value + " cannot be used as it is: " + problems.front());
        }
    }
    return std::string();
}

bool isIcon(const std::string& name) { return lower(pathToUtf8(pathFromUtf8(name).extension())) == ".ico"; }

// LICENSE*, LICENCE*, COPYING* or 许可*.
bool isLicence(const std::string& name) {
    // The ASCII prefixes are tested on the lowercased name, so License.md and COPYING match; 许可 is
    // tested on the name as given.
    const std::string n = lower(name);
    return startsWith(n, "license") || startsWith(n, "licence") || startsWith(n, "copying") ||
           startsWith(name, u8"许可");
}

// [version] and [uninstall] from the main program's version information, or
// commented examples without it.
void writeVersionTables(const std::optional<VersionInfo>& version, const std::string& mainProgram,
                        ManifestDraft& guess) {
    if (version) {
        const std::string productName = versionString(*version, u"ProductName");
        const std::string company = versionString(*version, u"CompanyName");
        const std::string copyright = versionString(*version, u"LegalCopyright");
        std::string productVersion = versionString(*version, u"ProductVersion");
        const std::string number = formatVersionNumber(version->productVersion);
        if (productVersion.empty() || hasControlCharacter(productVersion)) productVersion = number;
        guess.guessed("[version] and [uninstall] from " + mainProgram + "'s version information");
        guess.line("");
        guess.line("# From " + mainProgram + "'s version information: Setup.exe's own (Properties -> Details).");
        guess.line("[version]");
        if (!productName.empty() && !hasControlCharacter(productName))
            guess.line("product-name = " + tomlString(productName));
        guess.line("product-version = " + tomlString(parseVersionNumber(productVersion) ? productVersion : number));
        if (!company.empty() && !hasControlCharacter(company)) guess.line("company = " + tomlString(company));
        if (!copyright.empty() && !hasControlCharacter(copyright)) guess.line("copyright = " + tomlString(copyright));
        guess.line("");
        guess.line("# The entry in Windows' list of installed programs, and an uninstaller.");
        guess.line("[uninstall]");
        if (const auto display = gbkLine(productName, "uninstall.display-name", guess))
            guess.line("display-name = " + tomlString(*display));
        if (const auto v = gbkLine(productVersion, "uninstall.version", guess))
            guess.line("version = " + tomlString(*v));
        if (const auto publisher = gbkLine(company, "uninstall.publisher", guess))
            guess.line("publisher = " + tomlString(*publisher));
        guess.line("# url = 'https://example.com/'");
    } else {
        // Without version information, commented examples are written. A check note is added only
        // when a main program exists, because a missing main program was already noted.
        guess.line("");
        guess.line("# Setup.exe's own version information, and an uninstaller with its entry in");
        guess.line("# Windows' list of installed programs:");
        guess.line("# [version]");
        guess.line("# product-version = '1.0'");
        guess.line("# [uninstall]");
        guess.line("# version = '1.0'");
        guess.line("# publisher = 'Example Ltd'");
        if (!mainProgram.empty())
            guess.check(mainProgram + " has no version information: give [version] and [uninstall] by hand");
    }
}

}  // namespace

int runInit(const InitRequest& request, std::FILE* out, std::FILE* err) {
    std::error_code ec;
    // Both paths are made absolute and weakly canonical, so the payload containment test compares
    // them as the file system resolves them.
    const fs::path folder = fs::weakly_canonical(fs::absolute(request.folder, ec), ec);
    // Both as the file system resolves them, so that one is found inside the other.
    const fs::path manifestFolder = fs::weakly_canonical(fs::absolute(request.manifest, ec).parent_path(), ec);
    // symlink_status makes even a dangling link count as an existing manifest. Every check before
    // the draft prints one error and returns 1 before anything is written.
    if (fs::exists(fs::symlink_status(request.manifest, ec))) {
        std::fprintf(err, "error: %s exists; init never overwrites a file: give another name with -o\n",
                     pathToUtf8(request.manifest).c_str());
        return 1;
    }
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(err, "error: %s is not a folder\n", pathToUtf8(request.folder).c_str());
        return 1;
    }
    if (!fs::is_directory(manifestFolder, ec)) {
        std::fprintf(err, "error: -o: the folder %s does not exist\n", pathToUtf8(manifestFolder).c_str());
        return 1;
    }

    const std::optional<PayloadFolder> found = findPayloadFolder(folder);
    if (!found) {
        const std::string given = pathToUtf8(request.folder);
        std::fprintf(err,
                     "error: %s holds files beside other things; the installer unpacks the payload into the folder "
                     "the user picks, so the payload must be a folder that holds just the software's own folder: "
                     "move the program's files into %s/<its name>/ and give %s, or give a program folder whose "
                     "parent holds nothing else\n",
                     given.c_str(), given.c_str(), given.c_str());
        return 1;
    }
    const fs::path& payload = found->payload;
    const fs::path& top = found->top;
    // payload / "" ends in a separator, so a manifest in dist2 is not taken as inside dist, while
    // one in dist\sub is.
    if (manifestFolder == payload || startsWith(pathToUtf8(manifestFolder), pathToUtf8(payload / ""))) {
        std::fprintf(err, "error: %s would lie in the payload folder %s and be installed with it: give -o outside it\n",
                     pathToUtf8(request.manifest).c_str(), pathToUtf8(payload).c_str());
        return 1;
    }

    ManifestDraft guess;
    const std::string name = pathToUtf8(top.filename());
    const Listing program = listFolder(top);
    guess.line("# The manifest of " + name + "'s installer, written by `onesetup init` from " +
               manifestPath(top, manifestFolder) + "/.");
    guess.line("# Pack it with: onesetup pack " + pathToUtf8(request.manifest.filename()) + " -o " + name +
               "Setup.exe");
    guess.line("# Every key is described in the packer's reference (man onesetup; docs/packer.md).");
    guess.line("");
    guess.line("name = " + tomlString(name), "the software's name and its folder's");
    guess.line("files = " + tomlString(manifestPath(payload, manifestFolder)),
               "the folder to install: it holds " + name + "/");
    guess.guessed("name " + name + ", the top folder's name");
    // The name goes under check when fileNameObjection objects or it has characters without a GBK
    // form; the line is written anyway.
    if (const std::string objection = fileNameObjection(name); !objection.empty() || !gbkFaults(name).empty())
        guess.check("name: \"" + name + "\" cannot name the installer's files; rename the folder or give name");

    const std::string mainProgram = guessMainProgram(program, name, guess);
    // The target is relative to the install folder and uses a backslash, as in App\App.exe. It is
    // empty when no main program was guessed.
    const std::string target = mainProgram.empty() ? std::string() : name + "\\" + mainProgram;

    // An icon, for the window and Setup.exe: in the program's folder or beside the manifest.
    const std::string icon = findAccepted({top, manifestFolder}, isIcon, Setting::Icon, false, manifestFolder, guess);
    if (!icon.empty()) {
        guess.line("icon = " + tomlString(icon));
        guess.guessed("the icon " + icon);
    } else {
        guess.line("# icon = 'app.ico'", "the window's and Setup.exe's icon");
        guess.check("no .ico found: give icon for the window and for Setup.exe");
    }
    guess.line("# cover = 'cover.png'", "the picture on the left, 94 x 300");
    if (!target.empty()) {
        guess.line("run-after = " + tomlString(target), "started after installing");
        guess.line("# kill = [" + tomlString(mainProgram) + "]", "ended before installing, if it runs");
    } else {
        guess.line("# run-after = '" + name + "\\Program.exe'");
    }
    guess.line("# error-page = 'https://example.com/help/install-failed'");

    // The licence is given as a file value (fromFile true), so it is checked under the setting's
    // file key.
    const std::string licence =
        findAccepted({top, manifestFolder}, isLicence, Setting::LicenceText, true, manifestFolder, guess);
    guess.line("");
    guess.line("[licence]");
    guess.line("title = " + tomlString(name + u8" 许可协议"));
    if (!licence.empty()) {
        guess.line("file = " + tomlString(licence));
        guess.guessed("the licence " + licence);
    } else {
        guess.line("# file = 'licence.txt'", "a UTF-8 text; without it the installer shows its default");
        guess.check("no licence file found (LICENSE*, COPYING*, 许可*): give [licence] file");
    }
    guess.line("");
    guess.line("[install]");
    guess.line("title = " + tomlString(u8"安装 " + name));
    guess.line("# file = 'intro.txt'", "the introduction on the install page");
    guess.line("");
    guess.line("[shortcut]");
    if (!target.empty()) {
        guess.line("target = " + tomlString(target));
    } else {
        guess.line("# target = '" + name + "\\Program.exe'");
    }

    // The program's own version information, for Setup.exe's and the list of installed programs.
    std::optional<VersionInfo> version;
    // Version information is read only for a guessed main program. A read failure becomes a check
    // note and the commented examples, not an error.
    if (!mainProgram.empty()) {
        try {
            version = examineResources(readWholeFile(top / pathFromUtf8(mainProgram))).version;
        } catch (const PackerError& e) {
            guess.check(std::string("the main program cannot be read: ") + e.what());
        }
    }
    writeVersionTables(version, mainProgram, guess);

    // Written beside it and renamed into place, after one more look that no
    // file took its name meanwhile: an existing file is never replaced.
    try {
        // The draft is written to a temporary "part" file beside the manifest. It is committed by
        // rename only after a second check that no file took the name meanwhile. On that late
        // conflict, or on any exception, nothing is committed and 1 is returned.
        TemporaryFile file(request.manifest, "part");
        {
            OutputFile text = file.create();
            text.write(guess.text().data(), guess.text().size());
            text.close();
        }
        if (fs::exists(fs::symlink_status(request.manifest, ec))) {
            std::fprintf(err, "error: %s exists; init never overwrites a file\n", pathToUtf8(request.manifest).c_str());
            return 1;
        }
        file.commitTo(request.manifest);
    } catch (const std::exception& e) {
        std::fprintf(err, "error: %s\n", e.what());
        return 1;
    }
    // Success prints the manifest path and each guess, then the check notes only when there are
    // some, then the pack command to run next.
    std::fprintf(out, "wrote %s\nguessed:\n", pathToUtf8(request.manifest).c_str());
    for (const std::string& g : guess.guesses()) std::fprintf(out, "  %s\n", g.c_str());
    if (!guess.checks().empty()) {
        std::fprintf(out, "check:\n");
        for (const std::string& c : guess.checks()) std::fprintf(out, "  %s\n", c.c_str());
    }
    std::fprintf(out, "then: onesetup pack %s -o %sSetup.exe\n", pathToUtf8(request.manifest).c_str(), name.c_str());
    return 0;
}

}  // namespace onesetup
