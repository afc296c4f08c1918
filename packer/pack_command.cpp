/*
 * Turns a pack request into Setup.exe in two phases. planPack reads the manifest, applies
 * command-line overrides and loads the setting values, the stub and the payload, collecting every
 * finding without writing anything. writeSetup then builds the archive, install data and package
 * block, confirms that the installer's reader finds the package sound, and writes stub plus block.
 * runPack calls planPack, stops before writing when findings block, and otherwise reports late
 * findings or exceptions from writeSetup.
 */
#include "packer/pack_command.h"

#include <limits>
#include <system_error>

#include "core/package.h"
#include "packer/archive_reader.h"
#include "packer/file_io.h"
#include "packer/package_checks.h"
#include "packer/pe_image.h"

namespace onesetup {

namespace fs = std::filesystem;

namespace {

constexpr const char* stubFileName = "onesetup-stub.exe";

// Takes --stub when given, else the stub beside the running program, and returns its image cut
// where its sections end. Each failure adds an error and returns an empty ByteSet, so planning
// continues.
ByteSet loadStub(const PackRequest& request, Findings& findings) {
    const fs::path path = request.stub ? *request.stub : currentExecutablePath().parent_path() / stubFileName;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        findings.error("the installer stub " + pathToUtf8(path) + " is missing; give it with --stub");
        return ByteSet();
    }
    ByteSet image;
    try {
        image = readWholeFile(path);
    } catch (const PackerError& e) {
        findings.error(std::string("stub: ") + e.what());
        return ByteSet();
    }
    const std::optional<std::uint64_t> overlay = peOverlayOffset(image);
    if (!overlay) {
        findings.error("the stub " + pathToUtf8(path) + " is not a Windows executable");
        return ByteSet();
    }
    // An overlay offset past the end means the sections claim more bytes than the file holds.
    if (*overlay > image.size()) {
        findings.error("the stub " + pathToUtf8(path) + " is cut short: its sections end past the end of the file");
        return ByteSet();
    }
    if (peCertificateTable(image)) {
        findings.error("the stub " + pathToUtf8(path) + " is signed; sign Setup.exe after packing instead");
        return ByteSet();
    }
    // The package must start right where the sections end.
    if (*overlay < image.size()) {
        findings.warning("the stub " + pathToUtf8(path) + " carries " + std::to_string(image.size() - *overlay) +
                         " bytes after its sections (debug symbols or an old package); they are left out");
    }
    // For example, a 300000-byte file whose sections end at 290000 keeps only its first 290000
    // bytes.
    return image.slice(0, static_cast<std::size_t>(*overlay));
}

// A payload is loaded only when exactly one of Files and Archive is set; otherwise payloadNames
// stays empty, and planPack then skips checkSettingsAgainstPayload.
void loadPayload(const PackRequest& request, PackPlan& plan, Findings& findings) {
    const SettingValue* files = plan.manifest.find(Setting::Files);
    const SettingValue* archive = plan.manifest.find(Setting::Archive);
    if (files != nullptr && archive == nullptr) {
        const std::string where = describeOrigin(*files);
        plan.folderEntries = scanPayloadFolder(files->path(), request.output, findings);
        for (const PayloadEntry& e : plan.folderEntries) plan.payloadNames.push_back({e.name, e.displayName, e.folder});
        checkEntryNames(plan.payloadNames, where, findings);
    } else if (archive != nullptr && files == nullptr) {
        const std::string where = describeOrigin(*archive);
        try {
            plan.readyArchive = readWholeFile(archive->path());
        } catch (const PackerError& e) {
            findings.error(where + ": " + e.what());
            // Without the archive's bytes there is nothing to list, so the layout and name checks
            // are skipped.
            return;
        }
        const ArchiveListing listing = listArchive(plan.readyArchive);
        checkArchiveLayout(plan.readyArchive, listing, where, findings);
        plan.payloadNames = namedEntries(listing);
        checkEntryNames(plan.payloadNames, where, findings);
    }
}

}  // namespace

void printFindings(const Findings& findings, std::FILE* err) {
    for (const Finding& f : findings.all()) {
        std::fprintf(err, "%s: %s\n", f.severity == Severity::Error ? "error" : "warning", f.message.c_str());
    }
}

// Collects findings only and never writes. Without a manifest file, the plan starts from an empty
// manifest that only the overrides fill.
PackPlan planPack(const PackRequest& request, Findings& findings) {
    PackPlan plan;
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
    const fs::path outputFolder = fs::absolute(request.output, ec).parent_path();
    // A missing folder is an error, but planning goes on so the later checks still report.
    if (!fs::is_directory(outputFolder, ec)) {
        findings.error("-o: the folder " + pathToUtf8(outputFolder) + " does not exist");
    }
    // Overrides come after the manifest is read, so command-line values replace the manifest's.
    for (const SettingOverride& o : request.overrides) overrideSetting(plan.manifest, o.setting, o.value, o.fromFile);
    checkPayloadGiven(plan.manifest, findings);

    // replaceCharacters stays false, so a character without a GBK form is refused, not replaced.
    plan.values = loadSettingValues(plan.manifest, findings);
    checkValuesForTags(plan.values, plan.manifest, findings);
    plan.stub = loadStub(request, findings);
    loadPayload(request, plan, findings);
    if (!plan.payloadNames.empty()) checkSettingsAgainstPayload(plan.values, plan.manifest, plan.payloadNames, findings);
    return plan;
}

// Expects a plan whose payload comes from Files or Archive: where is built from the Archive
// setting whenever Files is absent.
PackResult writeSetup(const PackPlan& plan, const PackRequest& request, Findings& findings, Progress& progress) {
    PackResult result;
    const SettingValue* files = plan.manifest.find(Setting::Files);
    const std::string where = describeOrigin(files != nullptr ? *files : *plan.manifest.find(Setting::Archive));
    TemporaryFile archiveFile(request.output, "zip");
    ByteSet block;
    {
        ByteSet archive = plan.readyArchive;
        // A folder payload is compressed into a temporary zip and read back; a ready archive is
        // used as loaded.
        if (!plan.folderEntries.empty()) {
            result.archive = writeFolderArchive(plan.folderEntries, archiveFile.path(), request.compression, progress);
            archive = readWholeFile(archiveFile.path());
        } else {
            result.archive.entries = plan.payloadNames.size();
            result.archive.archiveBytes = archive.size();
        }
        checkArchiveForTags(archive, where, findings);
        // The installer addresses the package with signed 32-bit positions.
        const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) - (1u << 20);
        if (archive.size() > limit) {
            findings.error(where + ": the archive is " + std::to_string(archive.size()) +
                           " bytes; a package holds at most 2 GiB");
        }
        // Warnings never stop writing here; only errors do.
        if (findings.blocking(false)) return result;

        progress.stage("writing " + pathToUtf8(request.output));
        InstallSettings settings = plan.values.settings;
        settings.programArchive = archive;
        archive = ByteSet();
        ByteSet installData = buildInstallData(settings);
        settings = InstallSettings();  // lets go of the archive (a mapping of the temporary file)
        ByteSet package = buildInstallPackage(installData);
        installData = ByteSet();

        // The installer's own reader must accept what we are about to write.
        const PackageReading reading = readInstallPackage(package);
        if (reading.status != PackageStatus::Sound) {
            throw PackerError("the package does not read back as sound; nothing written");
        }
        result.integrityCode = reading.computedCode;
        block = buildPackageBlock(package);
    }
    // Stub then block go to a temporary file, which is committed to the output name only after
    // both are written and the file is closed.
    TemporaryFile setupFile(request.output, "part");
    OutputFile out(setupFile.path());
    out.write(plan.stub);
    out.write(block);
    out.close();
    // The setup's size is the stub's bytes plus the package block's.
    result.setupBytes = out.offset();
    block = ByteSet();
    setupFile.commitTo(request.output);
    progress.endStage();
    return result;
}

// Returns 0 when Setup.exe was written, 1 otherwise.
int runPack(const PackRequest& request, std::FILE* out, std::FILE* err) {
    Findings findings;
    const PackPlan plan = planPack(request, findings);
    printFindings(findings, err);
    std::size_t errors = 0;
    std::size_t warnings = 0;
    for (const Finding& f : findings.all()) (f.severity == Severity::Error ? errors : warnings)++;
    // With --strict, warnings also block; when no error is among the findings, the message names
    // --strict as the cause, e.g. "0 error(s), 2 warning(s)".
    if (findings.blocking(request.strict)) {
        std::fprintf(err, "nothing written: %zu error(s), %zu warning(s)%s\n", errors, warnings,
                     errors == 0 ? " (--strict makes warnings errors)" : "");
        return 1;
    }

    Progress progress(Progress::styleFor(request.quiet, err), err);
    Findings late;
    PackResult result;
    try {
        result = writeSetup(plan, request, late, progress);
    } catch (const std::exception& e) {  // a read or write failure, or a package past the format's size
        // Closes any open progress stage before the error is printed.
        progress.endStage();
        std::fprintf(err, "error: %s\nnothing written\n", e.what());
        return 1;
    }
    // Late findings from writeSetup block only on errors, and they are printed only in that case,
    // so late warnings are not shown when writing succeeds.
    if (late.blocking(false)) {
        progress.endStage();
        printFindings(late, err);
        std::fprintf(err, "nothing written\n");
        return 1;
    }
    if (!request.quiet) {
        // The summary differs by payload: a ready archive reports its size, while a folder reports
        // its input bytes and the packed size.
        const std::string archive = plan.folderEntries.empty()
                                        ? "a ready archive of " + formatBytes(result.archive.archiveBytes)
                                        : formatBytes(result.archive.inputBytes) + " packed into " +
                                              formatBytes(result.archive.archiveBytes);
        std::fprintf(out, "%s: %s, %zu entries (%s), integrity code %s\n", pathToUtf8(request.output).c_str(),
                     formatBytes(result.setupBytes).c_str(), result.archive.entries, archive.c_str(),
                     result.integrityCode.c_str());
    }
    return 0;
}

}  // namespace onesetup
