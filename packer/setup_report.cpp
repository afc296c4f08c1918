/*
 * Examines a finished Setup.exe and reduces what it finds to a single objection. examineSetup
 * gathers the package block, the certificate table, the stub checks, the package reading and the
 * archive listing into a SetupReport. installerObjection then walks those results in a fixed order
 * and returns the first problem, or nothing.
 */
#include "packer/setup_report.h"

#include "archive/zip_signature.h"
#include "packer/stub_identity.h"

namespace onesetup {

const char* integrityName(Integrity integrity) {
    switch (integrity) {
        case Integrity::Ok: return "ok";
        case Integrity::Mismatch: return "mismatch";
        case Integrity::Absent: return "absent";
    }
    // Reached only for a value outside the three enumerators.
    return "absent";
}

SetupReport examineSetup(const ByteSet& image) {
    SetupReport report;
    report.block = locatePackageBlock(image);
    report.certificate = peCertificateTable(image);
    // Without a found block, the stub, package and listing fields keep their defaults; the
    // certificate table is still recorded.
    if (report.block.status != BlockStatus::Found) return report;
    // The stub is every byte before the overlay offset, where the package block starts.
    const ByteSet stub = image.slice(0, static_cast<std::size_t>(report.block.overlayOffset));
    report.stubProblem = stubObjection(stub);
    report.stubVersion = stubVersionOf(stub);

    const PackageReading reading = readInstallPackage(report.block.package);
    report.packageStatus = reading.status;
    report.storedCode = reading.storedCode;
    report.computedCode = reading.computedCode;
    // A package with status ArchiveMissing but a stored code counts as Ok here: this field
    // reflects only the code comparison.
    if (reading.storedCode.empty()) {
        report.integrity = Integrity::Absent;
    } else {
        report.integrity = reading.status == PackageStatus::IntegrityMismatch ? Integrity::Mismatch : Integrity::Ok;
    }
    // When the package is not sound, its sections are still read as stored, so the report can show
    // what the file holds.
    report.settings =
        reading.status == PackageStatus::Sound ? reading.settings : readSectionsAsStored(report.block.package);
    // An empty archive is not listed, and listing keeps its defaults.
    if (!report.settings.programArchive.empty()) report.listing = listArchive(report.settings.programArchive);
    return report;
}

std::optional<std::string> installerObjection(const SetupReport& report) {
    switch (report.block.status) {
        case BlockStatus::Found: break;
        case BlockStatus::NotPortableExecutable: return std::string("not a Windows executable");
        case BlockStatus::NoOverlay:
            return std::string("no package: nothing follows the executable's sections (a bare stub?)");
        case BlockStatus::BadMarker:
            return std::string(
                "no package: what follows the executable's sections does not start with the package block's marker");
        case BlockStatus::LengthPastEnd:
            return std::string("the package block announces more bytes than the file holds (cut short?)");
    }
    // The stub is judged before the package. The order of the checks below decides which problem
    // is reported when several apply.
    if (report.stubProblem) return "the program the package follows " + *report.stubProblem;
    switch (report.packageStatus) {
        case PackageStatus::Sound: break;
        case PackageStatus::IntegrityMismatch:
            if (report.storedCode.empty())
                return std::string("the package has no integrity code; the installer refuses it");
            return "the integrity code does not match: stored " + report.storedCode.str() + ", computed " +
                   report.computedCode.str() + "; the installer refuses the package";
        case PackageStatus::ArchiveMissing:
            return std::string("the archive section is empty; the installer refuses the package");
    }
    const ByteSet& archive = report.settings.programArchive;
    // The archive checks come last: first the cheap signature test, then the listing made in
    // examineSetup.
    if (!passesZipSignatureTest(archive))
        return std::string("the archive does not start like a ZIP file; the installer cannot unpack it");
    if (!report.listing.opened) return "the archive cannot be opened: " + report.listing.problem;
    if (!report.listing.problem.empty()) return "the installer would stop unpacking early: " + report.listing.problem;
    return std::nullopt;
}

}  // namespace onesetup
