// The InstallPackage: a run of GBK-tagged sections, the InstallData (twelve
// settings sections) followed by the stored IntegrityCode. Reading (the
// installer) and writing (the packer) live side by side so they cannot drift.
// Everything here is portable: no Windows calls.
#pragma once

#include <cstdint>
#include <optional>

#include "core/byte_set.h"
#include "core/gbk_text.h"
#include "core/install_settings.h"

namespace onesetup {

// 79 GBK bytes mixed into every IntegrityCode. Packages in the wild depend on
// this value: it never changes.
extern const char integritySalt[];
constexpr std::int32_t integritySaltLength = 79;

// Section tag names (GBK), in the order the InstallData lays them out.
namespace tags {
extern const char* const installData;     // 安装数据
extern const char* const integrityCheck;  // 完整性校验
extern const char* const settingsInOrder[12];
// The optional section behind the twelve (卸载信息). A reader that does not
// know it finds the twelve where they always were and skips it.
extern const char* const uninstallInfo;
// The optional section behind it (卸载程序签名): the certificate table a
// signing tool made for the uninstaller (core/certificate_table.h).
extern const char* const uninstallerSignature;
}  // namespace tags

// The start and end tag of a section ("<name>", "</name>").
ByteSet startTag(const char* name);
ByteSet endTag(const char* name);

GbkText computeIntegrityCode(const ByteSet& installData);
// The same code from md5Hex of the InstallData, for a writer that hashes the
// InstallData as it streams it out.
GbkText computeIntegrityCodeFromMd5(const GbkText& installDataMd5);

enum class PackageStatus {
    Sound,              // the settings are complete
    IntegrityMismatch,  // computed code differs from the stored one
    ArchiveMissing,     // the archive section is empty
};

struct PackageReading {
    PackageStatus status = PackageStatus::IntegrityMismatch;
    GbkText storedCode;
    GbkText computedCode;
    InstallSettings settings;  // complete only when status is Sound
};

// Checks the package and reads its settings, with the defaults applied.
PackageReading readInstallPackage(const ByteSet& package);
// The twelve sections as stored, without defaults and whether or not the
// code matches: what an auditor wants to see when the installer would refuse
// the package anyway.
InstallSettings readSectionsAsStored(const ByteSet& package);
// The settings with the four texts that are never empty after loading (the
// licence and install titles and texts) set to their defaults where empty.
InstallSettings withDefaults(InstallSettings settings);

// The text of the message box for a refused package (GBK).
GbkText damagedPackageMessage(const PackageReading& reading, const GbkText& exeName);
extern const char* const damagedPackageTitle;  // 安装程序已经损坏

// Writing: the twelve values, in the table's order, as the InstallData; the
// package with its stored code; the block (LE 1, LE length, package).
// buildPackageBlock throws std::length_error for a package of 2 GiB or more,
// which the installer could not address with its 32-bit positions.
ByteSet buildInstallData(const InstallSettings& values);
ByteSet buildInstallPackage(const ByteSet& installData);
ByteSet buildPackageBlock(const ByteSet& package);

// Nothing in a package is escaped, so a value holding the bytes of a tag can
// read back as something else or break the IntegrityCode. The tag name of the
// first section whose value would not read back as written (an empty text
// reading back as its default is fine), or nullptr when every value does.
const char* sectionThatReadsBackWrongly(const InstallSettings& values);

// Locating the block inside an executable image: it starts at the PE overlay
// (core/pe_image.h). Damaged or truncated images give a status, never a read
// outside the image.
enum class BlockStatus { Found, NotPortableExecutable, NoOverlay, BadMarker, LengthPastEnd };
struct BlockLocation {
    BlockStatus status = BlockStatus::NotPortableExecutable;
    std::uint64_t overlayOffset = 0;  // where the block starts (valid from NoOverlay on)
    ByteSet package;                  // the package bytes, a view of the image
};
BlockLocation locatePackageBlock(const ByteSet& image);

// The uninstaller an install leaves behind is the stub's image followed by
// this block instead of a package: LE 2, LE 0. An installer that does not know
// it reads a bad marker and refuses to install, as it should.
// carriesUninstallerBlock also knows an uninstaller signed as
// core/certificate_table.h appends a signature.
ByteSet buildUninstallerBlock();
bool carriesUninstallerBlock(const ByteSet& image);
// uninst.exe from an installer's image: the image up to its package block,
// then the uninstaller's block. A signature stays behind with the package, so
// the security directory's entry is cleared rather than left pointing past
// the file's end. Empty for an image that is not a PE image.
ByteSet buildUninstallerImage(const ByteSet& installerImage);

}  // namespace onesetup
