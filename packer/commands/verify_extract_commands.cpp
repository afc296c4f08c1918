// verify and extract: would the installer accept this Setup.exe, and what
// exactly would it unpack.
#include <system_error>

#include "archive/entry_names.h"
#ifdef _WIN32
#include "core/final_path.h"
#endif
#include "packer/payload/entry_rules.h"
#include "packer/host/file_io.h"
#include "packer/host/findings.h"
#include "packer/commands/pack_command.h"
#include "packer/commands/setup_commands.h"
#include "packer/host/text_encoding.h"

namespace onesetup {

namespace fs = std::filesystem;

namespace {

// Reads the whole file and examines it; only PackerError is caught, reported as an "error:" line,
// with false returned.
bool loadReport(const fs::path& setup, std::FILE* err, SetupReport& report) {
    try {
        report = examineSetup(readWholeFile(setup));
        return true;
    } catch (const PackerError& e) {
        std::fprintf(err, "error: %s\n", e.what());
        return false;
    }
}

// A part below folder on the way to target that exists and is a link (a
// symbolic link, a junction) or leads elsewhere: writing there would write
// where the link leads, outside the folder.
bool meetsLink(const fs::path& folder, const fs::path& target) {
#ifdef _WIN32
    // The standard library does not see junctions here; the system does.
    std::wstring base = folder.native();
    std::wstring path = target.native();
    // Both strings get backslash separators, so meetsLinkBelow compares the folder and the target
    // in the same form.
    for (std::wstring* text : {&base, &path}) {
        for (wchar_t& c : *text) {
            if (c == L'/') c = L'\\';
        }
    }
    return meetsLinkBelow(base, path);
#else
    std::error_code ec;
    fs::path part = folder;
    // Walks the target part by part below the folder. For example, folder "out" and target
    // "out/a/b.txt" check "out/a" and then "out/a/b.txt".
    for (const fs::path& name : target.lexically_relative(folder)) {
        part /= name;
        const fs::file_status status = fs::symlink_status(part, ec);
        // A missing part, or one whose status cannot be read, ends the walk without a link,
        // because nothing below a missing part exists yet.
        if (ec || !fs::exists(status)) return false;
        if (fs::is_symlink(status)) return true;
    }
    return false;
#endif
}

// The path of an entry under folder: its name split at "/" and "\".
fs::path entryPath(const fs::path& folder, const std::string& utf8Name) {
    fs::path path = folder;
    std::string part;
    // The loop runs one step past the end so the last part is added. For example, "a//b\c" gives
    // folder/a/b/c; empty parts are skipped.
    for (std::size_t i = 0; i <= utf8Name.size(); ++i) {
        if (i == utf8Name.size() || utf8Name[i] == '/' || utf8Name[i] == '\\') {
            if (!part.empty()) path /= pathFromUtf8(part);
            part.clear();
        } else {
            part += utf8Name[i];
        }
    }
    return path;
}

}  // namespace

// Refuses, with exit code 1, at the first failing stage: installerObjection, then the entry names
// and layout, then entry data that fails to decompress, then a signature whose digest differs.
int runVerify(const fs::path& setup, std::FILE* out, std::FILE* err) {
    SetupReport report;
    if (!loadReport(setup, err, report)) return 1;
    const std::string name = pathToUtf8(setup);
    if (const std::optional<std::string> objection = installerObjection(report)) {
        std::fprintf(err, "refused: %s: %s\n", name.c_str(), objection->c_str());
        return 1;
    }
    Findings findings;
    const ByteSet& archive = report.settings.programArchive;
    // Utf8Names::Refuse turns UTF-8 names into findings, where packing a ready archive converts
    // them.
    const std::vector<NamedEntry> names = namedEntries(report.listing, Utf8Names::Refuse, "archive", findings);
    checkArchiveLayout(archive, report.listing, names, "archive", findings);
    checkEntryNames(names, "archive", findings);
    if (findings.blocking(false)) {
        printFindings(findings, err);
        std::fprintf(err, "refused: %s: the installer accepts the package but would fail to unpack it\n", name.c_str());
        return 1;
    }
    // Every entry's data, decompressed and checked against its CRC-32.
    ArchiveReader reader(archive);
    std::uint64_t unpacked = 0;
    while (const std::optional<ArchiveEntryInfo> entry = reader.next()) {
        if (entry->folder) continue;
        // The data are only counted and then discarded; a false return stops the walk, and
        // reader.problem() says why.
        if (!reader.readData([&unpacked](const std::uint8_t*, std::size_t n) { unpacked += n; })) break;
    }
    if (!reader.problem().empty()) {
        std::fprintf(err, "refused: %s: the archive is damaged: %s\n", name.c_str(), reader.problem().c_str());
        return 1;
    }
    // A signature whose digest is not the file's is what Windows reports as a
    // damaged signature: the file changed after it was signed.
    const std::pair<const std::optional<SignatureReport>*, const char*> signatures[] = {
        {&report.signature, "Setup.exe's signature"},
        {&report.uninstallerSignature, "the signature the package carries for the uninstaller"}};
    // Both signatures are checked in turn; one that is absent is skipped.
    for (const auto& [signature, what] : signatures) {
        if (*signature && (*signature)->digest == DigestCheck::Differs) {
            std::fprintf(err, "refused: %s: %s does not match the file: it changed after signing\n", name.c_str(),
                         what);
            return 1;
        }
    }
    std::fprintf(out, "ok: %s: the installer accepts the package (integrity code %s); %zu entries, %s to unpack\n",
                 name.c_str(), report.computedCode.c_str(), report.listing.entries.size(),
                 formatBytes(unpacked).c_str());
    if (report.signature) {
        std::fprintf(out, "signed: %s, after the package\n", describeSignature(*report.signature).c_str());
    }
    if (report.uninstallerSignature) {
        std::fprintf(out, "uninstaller signed: %s, in the package\n",
                     describeSignature(*report.uninstallerSignature).c_str());
    }
    return 0;
}

int runExtract(const fs::path& setup, const fs::path& folder, bool quiet, std::FILE* out, std::FILE* err) {
    SetupReport report;
    if (!loadReport(setup, err, report)) return 1;
    const ByteSet& archive = report.settings.programArchive;
    // Needs a found settings block holding a non-empty archive; the installer's objection is
    // printed when there is one.
    if (report.block.status != BlockStatus::Found || archive.empty()) {
        const std::optional<std::string> objection = installerObjection(report);
        std::fprintf(err, "error: %s: %s\n", pathToUtf8(setup).c_str(),
                     objection ? objection->c_str() : "the package holds no archive");
        return 1;
    }
    // A wrong integrity code only warns: extraction continues so the contents can still be
    // examined.
    if (report.integrity != Integrity::Ok) {
        std::fprintf(err, "warning: the integrity code does not match; the installer would refuse this package\n");
    }
    // Every name is checked before anything is written.
    bool refused = false;
    for (const ArchiveEntryInfo& e : report.listing.entries) {
        // All names are checked before any folder is created, so one bad entry means nothing at
        // all is extracted; an empty name is refused too.
        if (leavesDestination(GbkText::fromBytes(e.name)) || e.name.empty()) {
            std::fprintf(err, "error: the entry \"%s\" would be written outside the folder\n",
                         gbkToUtf8(e.name).c_str());
            refused = true;
        }
    }
    if (refused) {
        std::fprintf(err, "nothing extracted\n");
        return 1;
    }

    try {
        std::error_code ec;
        // The error code is kept only for the message; whether a directory now exists is what
        // decides.
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder)) {
            throw PackerError("cannot create the folder " + pathToUtf8(folder) + ": " +
                              (ec ? ec.message() : std::string("something else is there")));
        }
        ArchiveReader reader(archive);
        std::vector<std::pair<fs::path, std::int64_t>> folderTimes;
        std::size_t count = 0;
        while (const std::optional<ArchiveEntryInfo> entry = reader.next()) {
            const fs::path target = entryPath(folder, gbkToUtf8(entry->name));
            // Checked for each entry just before it is written, because earlier entries may have
            // created the folders it passes through.
            if (meetsLink(folder, target)) {
                throw PackerError("the entry \"" + gbkToUtf8(entry->name) +
                                  "\" meets a link below the folder and would be written where it leads");
            }
            if (entry->folder) {
                fs::create_directories(target, ec);
                folderTimes.emplace_back(target, entry->writeTime);
            } else {
                fs::create_directories(target.parent_path(), ec);
                // Under a temporary name until its data have matched their CRC-32:
                // a damaged entry leaves no file that looks complete.
                TemporaryFile part(target, "part");
                OutputFile file = part.create();
                // On a failed read the loop stops before commitTo, so the entry is never moved to
                // its real name; the problem is thrown after the loop.
                if (!reader.readData([&file](const std::uint8_t* data, std::size_t n) { file.write(data, n); })) break;
                file.close();
                part.commitTo(target);
                setWriteTime(target, entry->writeTime);
            }
            // count includes folder entries as well as files.
            ++count;
        }
        if (!reader.problem().empty()) throw PackerError("the archive is damaged: " + reader.problem());
        // Folders last: writing their files changed their times.
        for (auto it = folderTimes.rbegin(); it != folderTimes.rend(); ++it) setWriteTime(it->first, it->second);
        if (!quiet) std::fprintf(out, "extracted %zu entries into %s\n", count, pathToUtf8(folder).c_str());
    } catch (const std::exception& e) {
        std::fprintf(err, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace onesetup
