/*
 * Builds a SetupReport from a Setup.exe's bytes and judges it the way the installer would.
 * examineSetup locates the package block and reads the certificate table, signature and resources.
 * Only when the block is found does it go on to the stub, the package reading, the uninstaller's
 * signature and the archive listing; otherwise those fields keep their defaults.
 * installerObjection then walks the report in a fixed order (block status, stub, package status,
 * archive signature, listing) and returns the first objection it meets.
 */
#include "packer/setup/setup_report.h"

#include "archive/seven_zip_format.h"
#include "archive/zip_signature.h"
#include "core/certificate_table.h"
#include "core/little_endian.h"
#include "core/pe_resources.h"
#include "packer/setup/stub_identity.h"

namespace onesetup {

// Each enumerator returns inside the switch; the final return is reached only for a value outside
// the enum.
const char* integrityName(Integrity integrity) {
    switch (integrity) {
        case Integrity::Ok: return "ok";
        case Integrity::Mismatch: return "mismatch";
        case Integrity::Absent: return "absent";
    }
    return "absent";
}

ResourceReport examineResources(const ByteSet& image) {
    ResourceReport report;
    // readPeResources writes its reason into report.problem; on failure the report comes back with
    // no icon sizes and no version.
    const std::optional<std::vector<Resource>> resources = readPeResources(image, report.problem);
    if (!resources) return report;
    bool groupSeen = false;
    for (const Resource& r : *resources) {
        // Only the first icon group is measured; groupSeen skips any later ones.
        if (r.type == ResourceId::of(resourceTypeIconGroup) && !groupSeen) {
            groupSeen = true;
            // The group's directory: 6 bytes, then 14 for each image; 0 stands for 256.
            const std::uint8_t* p = r.data.data();
            // The count is the 16-bit field at offset 4, and a group shorter than the 6-byte
            // header gives 0. The loop stops at the last entry wholly inside the data: a count of
            // 3 in 34 bytes yields two sizes, since 6 + 14·2 = 34 but 6 + 14·3 = 48.
            const std::size_t count = r.data.size() >= 6 ? readLe16(p + 4) : 0;
            for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= r.data.size(); ++i) {
                const std::uint8_t* e = p + 6 + 14 * i;
                report.iconSizes.emplace_back(e[0] == 0 ? 256 : e[0], e[1] == 0 ? 256 : e[1]);
            }
        }
        // The first version resource wins; later ones are ignored once report.version is set.
        if (r.type == ResourceId::of(resourceTypeVersion) && !report.version) report.version = readVersionInfo(r.data);
    }
    return report;
}

SetupReport examineSetup(const ByteSet& image) {
    SetupReport report;
    report.block = locatePackageBlock(image);
    report.certificate = peCertificateTable(image);
    report.signature = examineSignature(image);
    // Resources are read from any PE image, even one whose package block is bad, so its icon and
    // version can still be shown.
    if (report.block.status != BlockStatus::NotPortableExecutable) report.resources = examineResources(image);
    // Everything below needs the block; without it, integrity stays Absent and packageStatus stays
    // IntegrityMismatch.
    if (report.block.status != BlockStatus::Found) return report;
    // The stub is the image up to the overlay, where the package block begins.
    const ByteSet stub = image.slice(0, static_cast<std::size_t>(report.block.overlayOffset));
    report.stubProblem = stubObjection(stub);
    report.stubVersion = stubVersionOf(stub);

    const PackageReading reading = readInstallPackage(report.block.package);
    report.packageStatus = reading.status;
    report.storedCode = reading.storedCode;
    report.computedCode = reading.computedCode;
    // An empty stored code counts as Absent whatever the status says; otherwise the status alone
    // decides between Mismatch and Ok.
    if (reading.storedCode.empty()) {
        report.integrity = Integrity::Absent;
    } else {
        report.integrity = reading.status == PackageStatus::IntegrityMismatch ? Integrity::Mismatch : Integrity::Ok;
    }
    // When the package is not sound the installer reads no settings, so the sections are shown as
    // stored instead.
    report.settings =
        reading.status == PackageStatus::Sound ? reading.settings : readSectionsAsStored(report.block.package);
    if (const ByteSet& table = report.settings.uninstallerSignature; !table.empty()) {
        // The table is checked by appending it to the uninstaller image built from this file; if
        // that image yields no report, a report carrying only the table's size and a problem is
        // recorded.
        report.uninstallerSignature = examineSignature(withCertificateTable(buildUninstallerImage(image), table));
        if (!report.uninstallerSignature) {
            report.uninstallerSignature =
                SignatureReport{table.size(), "", DigestCheck::Unknown, "it cannot be appended to the uninstaller"};
        }
    }
    if (!report.settings.programArchive.empty()) report.listing = listArchive(report.settings.programArchive);
    return report;
}

std::optional<std::string> installerObjection(const SetupReport& report) {
    // The first failure found is returned, so a bad block hides every later problem.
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
    // stubProblem reads as the rest of a sentence after this prefix.
    if (report.stubProblem) return "the program the package follows " + *report.stubProblem;
    switch (report.packageStatus) {
        case PackageStatus::Sound: break;
        case PackageStatus::IntegrityMismatch:
            // A missing stored code also arrives as IntegrityMismatch; it gets its own message.
            if (report.storedCode.empty())
                return std::string("the package has no integrity code; the installer refuses it");
            return "the integrity code does not match: stored " + report.storedCode.str() + ", computed " +
                   report.computedCode.str() + "; the installer refuses the package";
        case PackageStatus::ArchiveMissing:
            return std::string("the archive section is empty; the installer refuses the package");
    }
    const ByteSet& archive = report.settings.programArchive;
    // Either a 7z signature or a passing ZIP test lets the archive through to the listing checks.
    if (!sevenzip::startsWithSignature(archive.data(), archive.size()) && !passesZipSignatureTest(archive))
        return std::string("the archive does not start like a ZIP file; the installer cannot unpack it");
    if (!report.listing.opened) return "the archive cannot be opened: " + report.listing.problem;
    // The archive opened, but the listing still reports a problem, meaning some entry could not be
    // read.
    if (!report.listing.problem.empty()) return "the installer would stop unpacking early: " + report.listing.problem;
    return std::nullopt;
}

}  // namespace onesetup
