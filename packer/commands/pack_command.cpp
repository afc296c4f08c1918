/*
 * Turns a pack request into a Setup.exe in two passes that share a PackPlan. planPack reads the
 * manifest, applies the overrides and checks the output path, stub, compression, payload and
 * settings, recording every problem in Findings instead of stopping at the first. writeSetup
 * streams the payload into a temporary file through SetupWriter, appends the settings, optionally
 * signs, and only then commits to the output. runPack runs planPack, stops with exit code 1 when
 * anything blocks, and otherwise calls writeSetup, keeping late findings apart from the plan's so
 * that each is printed once.
 */
#include "packer/commands/pack_command.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/package.h"
#include "packer/payload/archive_reader.h"
#include "packer/payload/archive_renamer.h"
#include "packer/payload/solid_archive_writer.h"
#include "packer/host/file_io.h"
#include "packer/host/spoofing_characters.h"
#include "packer/setup/package_checks.h"
#include "core/pe_image.h"
#include "packer/setup/setup_writer.h"
#include "packer/setup/stub_identity.h"
#include "packer/host/text_encoding.h"

namespace onesetup {

namespace fs = std::filesystem;

namespace {

constexpr const char* stubFileName = "onesetup-stub.exe";

fs::path stubPath(const PackRequest& request) {
    // An explicit --stub always wins; otherwise the stub is expected in the folder of the running
    // packer executable.
    return request.stub ? *request.stub : currentExecutablePath().parent_path() / stubFileName;
}

// No --stub, and the packer carries one: no stub file is read.
bool usesCarriedStub(const PackRequest& request) { return !request.stub && !request.carriedStub.empty(); }

// The output replaces its file only at the end, but an input it names would
// be gone all the same: -o may name no input.
void checkOutputIsNoInput(const PackRequest& request, const Manifest& manifest, Findings& findings) {
    // With the error_code overloads, a filesystem failure makes exists return false and equivalent
    // return false, so a check that cannot be made is skipped instead of throwing.
    std::error_code ec;
    // An output that does not exist yet cannot be the same file as any existing input.
    if (!fs::exists(request.output, ec)) return;
    std::vector<std::pair<fs::path, std::string>> inputs;
    if (request.manifest) inputs.emplace_back(*request.manifest, "the manifest");
    // A carried stub lives in memory, so only a stub read from disk can be overwritten.
    if (!usesCarriedStub(request)) inputs.emplace_back(stubPath(request), "the installer stub");
    for (const auto& [setting, value] : manifest.values) {
        // Any value read from a file, and the icon, cover and archive settings (which are paths),
        // name a file that is read; an empty value names none.
        const bool isPath =
            value.fromFile || setting == Setting::Icon || setting == Setting::Cover || setting == Setting::Archive;
        if (isPath && !value.value.empty())
            inputs.emplace_back(value.path(), "the file given by " + describeOrigin(value));
    }
    for (const auto& [path, what] : inputs) {
        // equivalent compares the files themselves, so another spelling of the same path or a link
        // to it is still caught; one error is added for each input it matches.
        if (fs::equivalent(request.output, path, ec)) {
            findings.error("-o: " + pathToUtf8(request.output) + " is " + what + "; writing it would destroy an input");
        }
    }
}

// Returns the stub image cut at the end of its sections, or an empty ByteSet after recording an
// error; planPack treats an empty stub as "no stub" and skips writing its resources.
ByteSet loadStub(const PackRequest& request, Findings& findings) {
    ByteSet image;
    std::string name;  // for messages
    if (usesCarriedStub(request)) {
        // Checked as a file would be: a build could have carried the wrong one.
        image = request.carriedStub;
        name = "built into onesetup";
    } else {
        const fs::path path = stubPath(request);
        name = pathToUtf8(path);
        std::error_code ec;
        // The hint about the packer's folder is added only when no --stub was given, since only
        // then was the default location tried.
        if (!fs::exists(path, ec)) {
            findings.error("the installer stub " + name + " is missing" +
                           (request.stub ? "" : " (without --stub it is looked for beside the packer)") +
                           "; it is built as build/win32/onesetup-stub.exe (./run build, or the cmake target "
                           "onesetup-stub of a Windows build): give it with --stub");
            return ByteSet();
        }
        try {
            // A read failure becomes a finding, so planning goes on and the other inputs are still
            // checked in the same run.
            image = readWholeFile(path);
        } catch (const PackerError& e) {
            findings.error(std::string("stub: ") + e.what());
            return ByteSet();
        }
    }
    // peOverlayOffset gives where the image's sections end, or nothing when the bytes are not read
    // as a Windows executable; stubObjection supplies a reason text that is used as the message.
    const std::optional<std::uint64_t> overlay = peOverlayOffset(image);
    const std::optional<std::string> objection = stubObjection(image);
    if (!overlay || objection) {
        findings.error("the stub " + name + " " + (objection ? *objection : "is not a Windows executable"));
        return ByteSet();
    }
    // An overlay offset past the file's size means the sections claim more bytes than the file
    // holds.
    if (*overlay > image.size()) {
        findings.error("the stub " + name + " is cut short: its sections end past the end of the file");
        return ByteSet();
    }
    // Any certificate table refuses the stub; the message points the user to signing the finished
    // Setup.exe instead.
    if (peCertificateTable(image)) {
        findings.error("the stub " + name + " is signed; sign Setup.exe after packing instead");
        return ByteSet();
    }
    // The package must start right where the sections end.
    if (*overlay < image.size()) {
        // For example, a 150,000-byte image whose sections end at 120,000 gives a warning about
        // 30,000 bytes, and the slice below keeps only the first 120,000.
        findings.warning("the stub " + name + " carries " + std::to_string(image.size() - *overlay) +
                         " bytes after its sections (debug symbols or an old package); they are left out");
    }
    // The cast cannot lose bytes: the check above ensures the overlay is no larger than
    // image.size().
    return image.slice(0, static_cast<std::size_t>(*overlay));
}

// The installer addresses the package with signed 32-bit positions; the
// settings need some room after the archive.
constexpr std::uint64_t archiveLimit =
    static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) - (1u << 20);

// The limit is 2,147,483,647 − 1,048,576 = 2,146,435,071 bytes, just under the 2 GiB the message
// names.
std::string archiveTooLarge(std::uint64_t bytes) {
    return "the archive is " + std::to_string(bytes) + " bytes; a package holds at most 2 GiB";
}

// A ready archive: mapped while it is checked, which touches only its
// headers; its bytes are read in chunks when scanned and when written.
void loadReadyArchive(const fs::path& path, const std::string& where, PackPlan& plan, Findings& findings) {
    // Its size is known at once: nothing else is worth reading in a file too large.
    std::error_code ec;
    // On failure file_size sets ec, so the size check is skipped and readWholeFile reports the
    // real error below.
    const std::uint64_t size = fs::file_size(path, ec);
    if (!ec && size > archiveLimit) {
        findings.error(where + ": " + archiveTooLarge(size));
        return;
    }
    ByteSet archive;
    try {
        archive = readWholeFile(path);
    } catch (const PackerError& e) {
        findings.error(where + ": " + e.what());
        return;
    }
    // namedEntries, checkArchiveLayout and checkEntryNames each record problems in findings rather
    // than throwing, so all of them are reported together.
    const ArchiveListing listing = listArchive(archive);
    plan.payloadNames = namedEntries(listing, Utf8Names::Convert, where, findings);
    checkArchiveLayout(archive, listing, plan.payloadNames, where, findings);
    checkEntryNames(plan.payloadNames, where, findings);
    // A single entry stored as UTF-8 is enough: writeSetup then writes the whole archive again
    // with payloadNames instead of copying it byte for byte.
    for (const ArchiveEntryInfo& e : listing.entries)
        plan.renameReadyEntries = plan.renameReadyEntries || storedAsUtf8(e);
    try {
        // The tag scan reads the file from disk again; the hit's offset is mapped to the entry it
        // falls in so the message can name that entry.
        if (const std::optional<TagHit> hit = scanFileForTags(path)) {
            reportArchiveTag(*hit, entryNameAt(archive, hit->offset), where, findings);
        }
    } catch (const PackerError& e) {
        findings.error(where + ": " + e.what());
        return;
    }
    // Set only on the paths that do not return early, so an archive that is too large or cannot be
    // read or scanned leaves readyArchive empty.
    plan.readyArchive = path;
}

// The compression setting: deflate (the default) or lzma2-solid, which packs a folder only.
void loadCompression(PackPlan& plan, Findings& findings) {
    // A missing setting means deflate. The match is exact, so a differently cased value such as
    // "Deflate" is refused below.
    const SettingValue* given = plan.manifest.find(Setting::Compression);
    if (given == nullptr || given->value == "deflate") return;
    if (given->value != "lzma2-solid") {
        findings.error(describeOrigin(*given) + ": \"" + given->value + "\" is no compression; deflate or lzma2-solid");
        return;
    }
    // solid is set before the conflict check, so a ready archive combined with lzma2-solid is
    // reported as an error rather than silently packed as deflate.
    plan.solid = true;
    if (plan.manifest.find(Setting::Archive) != nullptr) {
        findings.error(describeOrigin(*given) + ": lzma2-solid packs a payload folder (files); a ready archive is "
                       "copied as it is");
    }
}

// Handles exactly one payload source; when both or neither are given nothing is loaded,
// payloadNames stays empty, and planPack then skips the payload checks.
void loadPayload(const PackRequest& request, PackPlan& plan, Findings& findings) {
    const SettingValue* files = plan.manifest.find(Setting::Files);
    const SettingValue* archive = plan.manifest.find(Setting::Archive);
    if (files != nullptr && archive == nullptr) {
        const std::string where = describeOrigin(*files);
        plan.folderEntries = scanPayloadFolder(files->path(), request.output, findings);
        if (request.latestTime) {
            // Only later times are lowered. For example, with latestTime 1,700,000,000 a file
            // written at 1,800,000,000 is stored as 1,700,000,000, while one written at
            // 1,600,000,000 keeps its own time.
            for (PayloadEntry& e : plan.folderEntries) e.writeTime = std::min(e.writeTime, *request.latestTime);
        }
        // Stored as they are, the files' sizes tell the archive's size before any work.
        std::uint64_t stored = 0;
        for (const PayloadEntry& e : plan.folderEntries) stored += e.size;
        // Only stored (level 0) and non-solid packing makes the archive at least as large as the
        // files, so the limit can be known to be exceeded now; compressed sizes are checked after
        // writing in writeSetup.
        if (!plan.solid && request.compression.level == 0 && stored > archiveLimit) {
            findings.error(where + ": " + std::to_string(stored) +
                           " bytes of files to store (--level 0); a package holds at most 2 GiB");
        }
        // The names are copied into the same form a ready archive yields, so the checks below and
        // in planPack work alike for both payload sources.
        for (const PayloadEntry& e : plan.folderEntries) plan.payloadNames.push_back({e.name, e.displayName, e.folder});
        checkEntryNames(plan.payloadNames, where, findings);
    } else if (archive != nullptr && files == nullptr) {
        loadReadyArchive(archive->path(), describeOrigin(*archive), plan, findings);
    }
}

// Copies the ready archive into the package.
void copyReadyArchive(const fs::path& path, ByteSink& sink) {
    InputFile in(path);
    // The archive is copied in 1 MiB chunks and never held whole; read returns 0 only at the end
    // of the file.
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        const std::size_t n = in.read(buffer.data(), buffer.size());
        if (n == 0) break;
        sink.write(buffer.data(), n);
    }
}

// The name of the packed entry whose local header comes last at or before offset.
std::string folderEntryNameAt(const PackPlan& plan, const ArchiveSummary& archive, std::uint64_t offset) {
    std::string name;
    // entryOffsets is indexed like folderEntries and rises, so the loop stops at the first header
    // past offset. For example, offsets {0, 500, 1200} and a hit at 800 give entry 1; a hit before
    // the first header gives an empty name.
    for (std::size_t i = 0; i < archive.entryOffsets.size() && archive.entryOffsets[i] <= offset; ++i) {
        name = plan.folderEntries[i].name;
    }
    return name;
}

// The installer's reader must take the settings back as written. The archive
// is not held in memory, so a stand-in takes its place: the real one holds no
// section tag either (its bytes are scanned as they are written), so the
// reader finds the same sections in it.
void checkReadsBack(const InstallSettings& settings) {
    InstallSettings withStandIn = settings;
    withStandIn.programArchive = ByteSet::copyOf("PK\x05\x06");
    // A non-null result names a section that would read back differently. The check runs before
    // writeSetup creates its temporary file, so a failure leaves no partial output on disk.
    if (sectionThatReadsBackWrongly(withStandIn) != nullptr) {
        throw PackerError("the package does not read back as sound; nothing written");
    }
}

}  // namespace

void printFindings(const Findings& findings, std::FILE* err) {
    // Findings are printed in the order they were recorded, each as "error: …" or "warning: …" on
    // one line.
    for (const Finding& f : findings.all()) {
        std::fprintf(err, "%s: %s\n", f.severity == Severity::Error ? "error" : "warning", f.message.c_str());
    }
}

PackPlan planPack(const PackRequest& request, Findings& findings) {
    PackPlan plan;
    // Without --manifest the manifest starts empty and is filled only by the overrides.
    if (request.manifest) {
        try {
            plan.manifest = readManifest(*request.manifest, findings);
        } catch (const PackerError& e) {
            findings.error(std::string("manifest: ") + e.what());
            return plan;
        }
        if (!plan.manifest.parsed) return plan;  // everything else would only echo the syntax error
    }
    std::error_code ec;
    // absolute gives a bare "Setup.exe" the current folder as its parent; if it fails, the path is
    // empty, is not a directory, and is reported.
    const fs::path outputFolder = fs::absolute(request.output, ec).parent_path();
    if (!fs::is_directory(outputFolder, ec)) {
        findings.error("-o: the folder " + pathToUtf8(outputFolder) + " does not exist");
    }
    // Overrides are applied before any check, so every check below sees the final values.
    for (const SettingOverride& o : request.overrides) overrideSetting(plan.manifest, o.setting, o.value, o.fromFile);
    checkPayloadGiven(plan.manifest, findings);
    // Runs after the overrides, since they may change which files are read.
    checkOutputIsNoInput(request, plan.manifest, findings);

    plan.values = loadSettingValues(plan.manifest, findings, request.replaceCharacters);
    checkValuesForTags(plan.values, plan.manifest, findings);
    plan.stub = loadStub(request, findings);
    const std::string outputName = pathToUtf8(request.output.filename());
    // The spoofing check applies only when version info is written, because only then does the
    // output name go into OriginalFilename.
    const std::optional<SpoofingCharacter> spoofing =
        plan.values.versionInfo ? findSpoofingCharacter(outputName) : std::nullopt;
    if (spoofing) findings.error("-o: " + outputName + " (Setup.exe's OriginalFilename): " + describeSpoofing(*spoofing));
    // Resources are written only for a loaded stub and while no error blocks, so a broken plan
    // does not also report an unrelated resource failure.
    if (plan.values.versionInfo && !plan.stub.empty() && !findings.blocking(false)) {
        plan.values.versionInfo->strings.emplace_back(u"OriginalFilename", utf8ToUtf16(outputName));
        std::string problem;
        // On success the stub is replaced by a copy carrying the icon and version info; on failure
        // problem holds the reason.
        const std::optional<ByteSet> stub =
            stubWithPackageResources(plan.stub, plan.values.settings.softwareIcon, *plan.values.versionInfo, problem);
        if (stub) {
            plan.stub = *stub;
            plan.stubResourcesWritten = true;
        } else {
            findings.error("the stub " + pathToUtf8(stubPath(request)) + ": its resources cannot be written: " + problem);
        }
    }
    // Must run before loadPayload, whose level-0 size check reads plan.solid.
    loadCompression(plan, findings);
    plan.signCommand = loadSignCommand(plan.manifest, findings);
    loadPayload(request, plan, findings);
    // Without payload names (no payload, or a conflict) there is nothing to check the run-after
    // and shortcut targets against.
    if (!plan.payloadNames.empty())
        checkSettingsAgainstPayload(plan.values, plan.manifest, plan.payloadNames, request.allowMissingTarget,
                                    findings);
    return plan;
}

// Expects a plan in which no error blocks, with files or archive set, since where dereferences one
// of them.
PackResult writeSetup(const PackPlan& plan, const PackRequest& request, Findings& findings, Progress& progress) {
    PackResult result;
    const SettingValue* files = plan.manifest.find(Setting::Files);
    const std::string where = describeOrigin(files != nullptr ? *files : *plan.manifest.find(Setting::Archive));
    InstallSettings settings = plan.values.settings;
    SignedUninstaller uninstaller;
    // The uninstaller is signed only with both a sign command and an uninstall section; its
    // signature table enters the settings before they are checked and written.
    if (!plan.signCommand.empty() && !settings.uninstallSection.empty()) {
        // Before the archive is made: a command that fails should fail at once.
        progress.stage("signing the uninstaller");
        uninstaller = signUninstaller(plan.signCommand, plan.stub, request.output);
        settings.uninstallerSignature = uninstaller.table;
        progress.endStage();
    }
    checkReadsBack(settings);

    TemporaryFile setupFile(request.output, "part");
    OutputFile out = setupFile.create();
    // setup.archive() is the sink that every archive writer below appends to.
    SetupWriter setup(out, plan.stub, plan.stubResourcesWritten);
    // One of four ways: a solid archive of the folder, a compressed folder archive, a ready
    // archive rewritten with converted names (read whole into memory), or the ready archive copied
    // unchanged.
    if (plan.solid) {
        result.archive =
            writeSolidArchive(plan.folderEntries, setup.archive(), request.output, SolidOptions{}, progress);
    } else if (!plan.folderEntries.empty()) {
        result.archive =
            writeFolderArchive(plan.folderEntries, setup.archive(), request.output, request.compression, progress);
    } else {
        if (plan.renameReadyEntries) {
            writeRenamedArchive(readWholeFile(plan.readyArchive), plan.payloadNames, setup.archive());
        } else {
            copyReadyArchive(plan.readyArchive, setup.archive());
        }
        // For a ready archive the entry count comes from its names and its size from the sink's
        // offset, since no archive writer reported them.
        result.archive.entries = plan.payloadNames.size();
        result.archive.archiveBytes = setup.archive().offset();
    }
    // The entry name is looked up only for a non-solid folder archive, whose entryOffsets line up
    // with folderEntries.
    if (const std::optional<TagHit>& hit = setup.archiveTag()) {
        // A ready archive was scanned when it was checked: a tag now means it changed since.
        const std::string entry = plan.folderEntries.empty() || plan.solid
                                      ? std::string()
                                      : folderEntryNameAt(plan, result.archive, hit->offset);
        reportArchiveTag(*hit, entry, where, findings);
    }
    // Checked after writing because compressed sizes are known only now.
    if (result.archive.archiveBytes > archiveLimit)
        findings.error(where + ": " + archiveTooLarge(result.archive.archiveBytes));
    // Returns before finish, so the settings are never appended and the temporary file is never
    // committed to the output.
    if (findings.blocking(false)) return result;

    progress.stage("writing " + pathToUtf8(request.output));
    // finish appends the settings and returns the integrity code; setupBytes is read only after
    // close, when every byte has been written.
    result.integrityCode = setup.finish(settings);
    out.close();
    result.setupBytes = out.offset();
    progress.endStage();
    if (plan.signCommand.empty()) {
        // Without signing, the temporary file replaces the output only at this point.
        setupFile.commitTo(request.output);
        return result;
    }
    progress.stage("signing " + pathToUtf8(request.output));
    // The signed copy goes to a second temporary file, and only that copy is committed; setupBytes
    // is replaced with the signed file's size.
    TemporaryFile signedFile(request.output, "signed");
    signSetup(plan.signCommand, setupFile.path(), signedFile.path(), pathToUtf8(request.output.filename()),
              uninstaller);
    result.setupBytes = fs::file_size(signedFile.path());
    signedFile.commitTo(request.output);
    progress.endStage();
    return result;
}

int runPack(const PackRequest& request, std::FILE* out, std::FILE* err) {
    Findings findings;
    const PackPlan plan = planPack(request, findings);
    printFindings(findings, err);
    std::size_t errors = 0;
    std::size_t warnings = 0;
    // Each finding adds to exactly one of the two counts.
    for (const Finding& f : findings.all()) (f.severity == Severity::Error ? errors : warnings)++;
    // With --strict warnings block as well; the hint is printed only when warnings alone blocked.
    if (findings.blocking(request.strict)) {
        std::fprintf(err, "nothing written: %zu error(s), %zu warning(s)%s\n", errors, warnings,
                     errors == 0 ? " (--strict makes warnings errors)" : "");
        return 1;
    }

    // Progress is set up only after planning succeeds, so a refused run shows no progress output.
    Progress progress(Progress::styleFor(request.quiet, err), err);
    Findings late;
    PackResult result;
    try {
        // Late findings go to their own Findings, so the plan's findings already printed are not
        // repeated.
        result = writeSetup(plan, request, late, progress);
    } catch (const std::exception& e) {  // a read or write failure, or a package past the format's size
        // Closes any stage left open by the exception before the error is printed.
        progress.endStage();
        std::fprintf(err, "error: %s\nnothing written\n", e.what());
        return 1;
    }
    if (late.blocking(false)) {
        progress.endStage();
        printFindings(late, err);
        std::fprintf(err, "nothing written\n");
        return 1;
    }
    if (!request.quiet) {
        // A ready archive has no separate input size, so only its own size is shown; a folder
        // reports input and packed sizes.
        const std::string archive =
            plan.folderEntries.empty()
                ? "a ready archive of " + formatBytes(result.archive.archiveBytes)
                : formatBytes(result.archive.inputBytes) + " packed into " + formatBytes(result.archive.archiveBytes);
        std::fprintf(out, "%s: %s, %zu entries (%s), integrity code %s\n", pathToUtf8(request.output).c_str(),
                     formatBytes(result.setupBytes).c_str(), result.archive.entries, archive.c_str(),
                     result.integrityCode.c_str());
    }
    return 0;
}

}  // namespace onesetup
