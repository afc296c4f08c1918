// What an existing Setup.exe holds, seen the way the installer sees it: where
// the package block sits, whether its integrity code matches, the twelve
// settings and the archive's entries. Shared by inspect, verify and extract.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/install_settings.h"
#include "core/package.h"
#include "core/pe_image.h"
#include "core/version_info.h"
#include "packer/payload/archive_reader.h"
#include "packer/setup/signature_report.h"

namespace onesetup {

enum class Integrity { Ok, Mismatch, Absent };

// What Explorer shows of the file: the sizes of its icon's images and its
// version resource, as the program's resource section holds them.
struct ResourceReport {
    std::vector<std::pair<int, int>> iconSizes;  // width and height of each image of the first icon group
    std::optional<VersionInfo> version;
    std::string problem;  // why the resource section cannot be read; empty when it can
};
ResourceReport examineResources(const ByteSet& image);

struct SetupReport {
    BlockLocation block;                          // status, offset and the package bytes
    std::optional<CertificateTable> certificate;  // an Authenticode signature, if any
    std::optional<SignatureReport> signature;     // what that signature says
    // The signature the package carries for the uninstaller, checked against
    // uninst.exe as the installer will write it.
    std::optional<SignatureReport> uninstallerSignature;
    std::optional<std::string> stubProblem;       // why what precedes the package is not our stub
    ResourceReport resources;
    std::optional<std::string> stubVersion;       // the onesetup that built the stub, where it says
    Integrity integrity = Integrity::Absent;
    PackageStatus packageStatus = PackageStatus::IntegrityMismatch;
    GbkText storedCode;
    GbkText computedCode;
    // As the installer reads them, defaults included. When the code does not
    // match, the installer reads nothing; these are then the raw sections.
    InstallSettings settings;
    ArchiveListing listing;
};

SetupReport examineSetup(const ByteSet& image);

// Why the installer would not use this Setup.exe, or nothing when it would:
// the block, the code and the archive, whose every entry must be readable.
std::optional<std::string> installerObjection(const SetupReport& report);

const char* integrityName(Integrity integrity);  // "ok", "mismatch", "absent"

}  // namespace onesetup
