// Writing a package: the twelve values as the InstallData, the package with
// its stored code, and the block the installer finds behind its image. Apart
// from the reader so that the installer, which only reads, links none of it.
#include "core/package.h"

#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/little_endian.h"

namespace onesetup {

namespace {

// The twelve values as bytes, in the order of tags::settingsInOrder.
std::array<ByteSet, 12> valuesInOrder(const InstallSettings& v) {
    return {
        v.programArchive,
        textToBytes(v.licenceTitle),
        textToBytes(v.licenceText),
        textToBytes(v.installTitle),
        textToBytes(v.installText),
        v.softwareIcon,
        v.coverPicture,
        textToBytes(v.runAfterCommand),
        textToBytes(v.killList),
        textToBytes(v.shortcutSpec),
        textToBytes(v.softwareName),
        textToBytes(v.errorPageAddress),
    };
}

void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    writeLe32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

ByteSet buildInstallData(const InstallSettings& values) {
    const std::array<ByteSet, 12> inOrder = valuesInOrder(values);
    std::size_t total = 0;
    for (int i = 0; i < 12; ++i) total += inOrder[i].size() + 2 * std::strlen(tags::settingsInOrder[i]) + 5;
    std::vector<std::uint8_t> out;
    out.reserve(total);
    auto append = [&out](const ByteSet& b) { out.insert(out.end(), b.data(), b.data() + b.size()); };
    for (int i = 0; i < 12; ++i) {
        append(startTag(tags::settingsInOrder[i]));
        append(inOrder[i]);
        append(endTag(tags::settingsInOrder[i]));
    }
    // Only a package that opts in carries the uninstall section: one without
    // it stays byte for byte what it always was.
    if (!values.uninstallSection.empty()) {
        append(startTag(tags::uninstallInfo));
        append(textToBytes(values.uninstallSection));
        append(endTag(tags::uninstallInfo));
    }
    if (!values.uninstallerSignature.empty()) {
        append(startTag(tags::uninstallerSignature));
        append(values.uninstallerSignature);
        append(endTag(tags::uninstallerSignature));
    }
    return ByteSet::adopt(std::move(out));
}

ByteSet buildInstallPackage(const ByteSet& installData) {
    return concatBytes({startTag(tags::installData), installData, endTag(tags::installData),
                        startTag(tags::integrityCheck), textToBytes(computeIntegrityCode(installData)),
                        endTag(tags::integrityCheck)});
}

ByteSet buildPackageBlock(const ByteSet& package) {
    // The installer addresses the package with 32-bit signed positions.
    if (package.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("the package is larger than 2 GiB - 1 bytes");
    }
    std::vector<std::uint8_t> header;
    appendLe32(header, 1);
    appendLe32(header, static_cast<std::uint32_t>(package.size()));
    return concatBytes({ByteSet::adopt(std::move(header)), package});
}

const char* sectionThatReadsBackWrongly(const InstallSettings& values) {
    const PackageReading reading = readInstallPackage(buildInstallPackage(buildInstallData(values)));
    if (reading.status == PackageStatus::ArchiveMissing) return tags::settingsInOrder[0];  // the archive
    const std::array<ByteSet, 12> written = valuesInOrder(withDefaults(values));
    if (reading.status == PackageStatus::IntegrityMismatch) {
        // The InstallData ended early, or the stored code was looked up inside a value.
        for (int i = 0; i < 12; ++i) {
            if (findBytes(written[i], endTag(tags::installData)) != -1 ||
                findBytes(written[i], startTag(tags::integrityCheck)) != -1) {
                return tags::settingsInOrder[i];
            }
        }
        return tags::installData;
    }
    const std::array<ByteSet, 12> readBack = valuesInOrder(reading.settings);
    for (int i = 0; i < 12; ++i) {
        if (!bytesEqual(readBack[i], written[i])) return tags::settingsInOrder[i];
    }
    if (reading.settings.uninstallSection != values.uninstallSection) return tags::uninstallInfo;
    if (!bytesEqual(reading.settings.uninstallerSignature, values.uninstallerSignature))
        return tags::uninstallerSignature;
    return nullptr;
}

}  // namespace onesetup
