/*
 * Tests withCertificateTable, appendedCertificateTable and carriesUninstallerBlock, plus the
 * uninstaller signature section of an install package. withCertificateTable appends a certificate
 * table to a PE image on an 8-byte boundary and sets the security directory entry and the
 * checksum. appendedCertificateTable takes the table back from a signed file only when the rest of
 * the file matches the image. carriesUninstallerBlock must accept signed uninstallers and reject
 * anything else after the block. The signature section travels inside the package, covered by the
 * integrity check.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/certificate_table.h"
#include "core/package.h"
#include "core/pe_image.h"
#include "core/tests/pe_image.h"
#include "core/tests/test_values.h"

using namespace std::literals;

namespace onesetup {
namespace {

// These are PE32 optional header offsets: byte 92 holds the directory count, the security entry is
// 8-byte entry 4 of the directories that start at byte 96, and byte 64 holds the checksum.
constexpr std::size_t directoryCountAt = fileHeaderOffset + 20 + 92;
constexpr std::size_t securityEntry = fileHeaderOffset + 20 + 96 + 4 * 8;
constexpr std::size_t checksumAt = fileHeaderOffset + 20 + 64;

// An image with the usual sixteen data directories, `tail` bytes after its
// sections (an uninstaller's block, say), so its size need not be a multiple of 8.
std::string imageWithDirectories(std::size_t tail) {
    // The single section ends at 0x300, so the image is 0x300 bytes plus the tail.
    std::string image = makePeImage(PeLayout{{{0x200, 0x100}}});
    putLe32(image, directoryCountAt, 16);
    return image + std::string(tail, '\x02');
}

// A WIN_CERTIFICATE of `size` bytes (a multiple of 8): its length, revision 2, PKCS#7.
std::string certificate(std::uint32_t size) { return le32(size) + "\x00\x02\x02\x00"s + std::string(size - 8, '\x30'); }

// The top byte is widened to uint32 before the 24-bit shift, so a high bit set does not shift into
// an int's sign.
std::uint32_t le32At(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

TEST(CertificateTable, IsAppendedOnAnEightByteBoundaryWithTheEntryAndTheChecksumSet) {
    // With tails of 0, 8 and 11 the image ends at 0x300, 0x308 and 0x30B. Only the last needs
    // padding: 5 zeros to reach 0x310.
    for (std::size_t tail : {0u, 8u, 11u}) {
        const std::string image = imageWithDirectories(tail);
        const std::string table = certificate(24);
        const std::string file = asString(withCertificateTable(bytesOf(image), bytesOf(table)));
        const std::size_t at = (image.size() + 7) / 8 * 8;
        ASSERT_EQ(file.size(), at + table.size()) << tail;
        EXPECT_EQ(file.substr(at), table);
        EXPECT_EQ(file.substr(image.size(), at - image.size()), std::string(at - image.size(), '\0'));
        EXPECT_EQ(le32At(file, securityEntry), at);
        EXPECT_EQ(le32At(file, securityEntry + 4), table.size());
        // The stored checksum must equal what peChecksumOf computes over the finished file.
        EXPECT_EQ(le32At(file, checksumAt), peChecksumOf(bytesOf(file), checksumAt));
        // Only the entry and the checksum changed in what was there.
        std::string before = file.substr(0, image.size());
        // Zeroing the entry and the checksum in the copied image must give back the original
        // exactly.
        before.replace(securityEntry, 8, 8, '\0');
        before.replace(checksumAt, 4, 4, '\0');
        EXPECT_EQ(before, image);
    }
}

TEST(CertificateTable, IsNotAppendedWhereNoSignatureCouldStand) {
    // With only four directories there is no security entry, so the table is refused.
    std::string fourDirectories = imageWithDirectories(8);
    putLe32(fourDirectories, directoryCountAt, 4);
    const std::string signedAlready =
        asString(withCertificateTable(bytesOf(imageWithDirectories(8)), bytesOf(certificate(16))));
    const struct {
        const char* name;
        std::string image;
        std::string table;
    } cases[] = {
        {"not a PE image", "MZ but nothing else", certificate(16)},
        {"no security directory", fourDirectories, certificate(16)},
        {"signed already", signedAlready, certificate(16)},
        {"an empty table", imageWithDirectories(8), ""},
        {"a table not a multiple of 8 long", imageWithDirectories(8), certificate(16) + "\x30"},
    };
    // A refusal is an empty result.
    for (const auto& c : cases) EXPECT_TRUE(withCertificateTable(bytesOf(c.image), bytesOf(c.table)).empty()) << c.name;
}

// What the packer takes from a signing tool's output: the table alone, and
// only when the tool did nothing else to the file than append it.
TEST(CertificateTable, IsTakenFromASignedFileOnlyWhenNothingElseChanged) {
    // An 11-byte tail puts 5 padding zeros before the table.
    const std::string image = imageWithDirectories(11);
    const std::string table = certificate(32);
    const std::string file = asString(withCertificateTable(bytesOf(image), bytesOf(table)));
    std::string otherChecksum = file;
    // A different checksum alone is not counted as a change, so the table is still taken.
    putLe32(otherChecksum, checksumAt, 0x1234);
    std::string changedByte = file;
    // Offset 0x250 is byte 592, the number the problem text must name.
    changedByte[0x250] = 'X';
    std::string paddingNotZero = file;
    paddingNotZero[image.size()] = '\x01';
    // With 13 zeros instead of 5, the entry points past where the padded table would follow.
    std::string tableElsewhere = image + std::string(13, '\0') + table;
    putLe32(tableElsewhere, securityEntry, static_cast<std::uint32_t>(image.size() + 13));
    putLe32(tableElsewhere, securityEntry + 4, static_cast<std::uint32_t>(table.size()));

    const struct {
        const char* name;
        std::string signedFile;
        bool taken;
        const char* problem;
    } cases[] = {
        {"appended as signing tools do", file, true, ""},
        {"the checksum left as it was", otherChecksum, true, ""},
        {"a byte of the image changed", changedByte, false, "changed the file at byte 592"},
        {"padding that is not zero", paddingNotZero, false, "changed the file at byte"},
        {"the table at another offset", tableElsewhere, false, "does not follow the file"},
        {"no table", image, false, "no certificate table"},
    };
    for (const auto& c : cases) {
        std::string problem;
        const std::optional<ByteSet> taken = appendedCertificateTable(bytesOf(image), bytesOf(c.signedFile), problem);
        EXPECT_EQ(taken.has_value(), c.taken) << c.name;
        if (taken) {
            EXPECT_EQ(asString(*taken), table) << c.name;
        }
        // Accepted cases expect an empty problem string, which every problem text contains.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
}

// uninst.exe with its signature appended still starts as the uninstaller;
// anything else after its block does not.
TEST(CertificateTable, LeavesAnUninstallerAnUninstaller) {
    // 0x300 plus the 8-byte block is already a multiple of 8, so the table follows with no
    // padding.
    const std::string uninstaller = asString(buildUninstallerImage(bytesOf(imageWithDirectories(0))));
    const std::string table = certificate(16);
    const std::string signedUninstaller = asString(withCertificateTable(bytesOf(uninstaller), bytesOf(table)));
    // Sections that end on no 8-byte boundary: zero bytes pad the block up to the table.
    std::string oddStub = makePeImage(PeLayout{{{0x200, 0x103}}});
    putLe32(oddStub, directoryCountAt, 16);
    const std::string oddUninstaller = asString(buildUninstallerImage(bytesOf(oddStub)));
    const std::string signedUnaligned = asString(withCertificateTable(bytesOf(oddUninstaller), bytesOf(table)));
    // The section ends at 0x303 and the block takes the file to 0x30B, so 5 zeros pad it to 0x310.
    ASSERT_EQ(signedUnaligned.size(), oddUninstaller.size() + 5 + table.size());
    std::string junkBeforeTable = signedUnaligned;
    // Any non-zero byte in the padding makes the file no longer an uninstaller.
    junkBeforeTable[oddUninstaller.size() + 2] = 'x';
    const struct {
        const char* name;
        std::string image;
        bool uninstaller;
    } cases[] = {
        {"unsigned", uninstaller, true},
        {"signed", signedUninstaller, true},
        {"signed, with padding before the table", signedUnaligned, true},
        {"signed, with bytes other than padding before the table", junkBeforeTable, false},
        {"unsigned, with bytes after the block", uninstaller + "x"s, false},
        {"a signed installer",
         asString(withCertificateTable(bytesOf(imageWithDirectories(0) + "\1\0\0\0\0\0\0\0"s), bytesOf(table))), false},
    };
    for (const auto& c : cases) EXPECT_EQ(carriesUninstallerBlock(bytesOf(c.image)), c.uninstaller) << c.name;
}

// The table travels in the package, covered by the integrity code, binary
// bytes and all; a package without it is what it was before.
TEST(UninstallerSignatureSection, IsCoveredByTheIntegrityCodeAndOnlyPresentWhenGiven) {
    InstallSettings settings;
    settings.programArchive = bytesOf("PK\x05\x06"sv);
    settings.uninstallSection = "display-name=示例软件";
    // Without a signature, the install data carries no start tag for it.
    EXPECT_EQ(findBytes(buildInstallData(settings), startTag(tags::uninstallerSignature)), -1);

    // The table is followed by bytes that are not text, among them a zero and '<', and they must
    // come back unchanged.
    settings.uninstallerSignature = bytesOf(certificate(24) + "\0<\x82\xff"s);
    const ByteSet package = buildInstallPackage(buildInstallData(settings));
    const PackageReading reading = readInstallPackage(package);
    ASSERT_EQ(reading.status, PackageStatus::Sound);
    EXPECT_EQ(asString(reading.settings.uninstallerSignature), asString(settings.uninstallerSignature));
    EXPECT_EQ(reading.settings.uninstallSection, settings.uninstallSection);
    // readSectionsAsStored gives the same bytes back.
    EXPECT_EQ(asString(readSectionsAsStored(package).uninstallerSignature), asString(settings.uninstallerSignature));

    std::string changed(package.asStringView());
    // Changing one byte of the signature must make the integrity check fail.
    changed[changed.find("\x82\xff")] = '\x83';
    EXPECT_EQ(readInstallPackage(bytesOf(changed)).status, PackageStatus::IntegrityMismatch);
}

}  // namespace
}  // namespace onesetup
