/*
 * Tests locatePackageBlock, peOverlayOffset and buildUninstallerImage against PE images built by
 * makePeImage. A package block sits at the overlay, which is the first byte after the section
 * whose raw data ends last, or after an unstripped symbol and string table. The block holds a
 * 32-bit little-endian marker, with 1 for an installer package, then a 32-bit length and that many
 * bytes. The tests check four things: a found block is a view into the image; damaged headers,
 * every truncation and random scribbles never yield a block that reaches past the file; the test
 * executable itself parses; and the uninstaller image is the stub plus a block with marker 2 and
 * length 0.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "core/package.h"
#include "core/pe_image.h"
#include "core/tests/pe_image.h"
#include "core/tests/test_values.h"

using namespace std::literals;

namespace onesetup {
namespace {

// Two sections listed out of file order: the overlay follows the one that ends last.
PeLayout twoSections() { return PeLayout{{{0x400, 0x100}, {0x200, 0x200}}}; }

// For example, block("abc") is 11 bytes: marker 1, length 3, then the three bytes.
std::string block(std::string_view package) {
    return le32(1) + le32(static_cast<std::uint32_t>(package.size())) + std::string(package);
}

TEST(PackageBlock, StartsAtTheOverlayAndIsAViewOfTheImage) {
    const std::string stub = makePeImage(twoSections());
    // The two sections end at 0x500 and 0x400, so the file is 0x500 bytes. The overlay starts
    // there even though the section that ends last is listed first.
    ASSERT_EQ(stub.size(), 0x500u);
    // The sv literal keeps the zero byte, so the length field is 8 and the package is not cut at
    // the zero.
    const ByteSet image = bytesOf(stub + block("pkg\0data"sv));

    const BlockLocation location = locatePackageBlock(image);
    EXPECT_EQ(location.status, BlockStatus::Found);
    EXPECT_EQ(location.overlayOffset, 0x500u);
    EXPECT_EQ(asString(location.package), "pkg\0data"s);
    // Here 0x508 is the overlay at 0x500 plus the 8 header bytes. Pointer equality shows the
    // package is a view into the image, not a copy.
    EXPECT_EQ(location.package.data(), image.data() + 0x508);
}

TEST(PackageBlock, ACertificateAppendedAfterTheBlockDoesNotDisturbIt) {
    // The block is 15 bytes, so the file ends at 0x50F. One zero pads it to 0x510, then a 24-byte
    // certificate follows; the block's own length keeps those bytes out of the package.
    const std::string signedImage = makePeImage(twoSections()) + block("package") + "\0"s +  // to 8-byte alignment
                                    le32(24) + "\x00\x02\x02\x00"s + std::string(16, '\x30');
    const BlockLocation location = locatePackageBlock(bytesOf(signedImage));
    EXPECT_EQ(location.status, BlockStatus::Found);
    EXPECT_EQ(asString(location.package), "package");
}

TEST(PackageBlock, UnstrippedImagesKeepTheirSymbolTableBeforeTheBlock) {
    PeLayout layout = twoSections();
    // Three 18-byte symbol records plus a 10-byte string table take the stub to 0x540, and the
    // overlay starts after them.
    layout.symbolTable = 0x500;
    layout.symbolCount = 3;
    layout.stringTableSize = 10;
    const std::string stub = makePeImage(layout);
    ASSERT_EQ(stub.size(), 0x500u + 3 * 18 + 10);

    const BlockLocation location = locatePackageBlock(bytesOf(stub + block("package")));
    EXPECT_EQ(location.status, BlockStatus::Found);
    EXPECT_EQ(location.overlayOffset, stub.size());
    EXPECT_EQ(asString(location.package), "package");
}

struct BlockCase {
    const char* name;
    std::string afterImage;
    BlockStatus expected;
};

TEST(PackageBlock, ReportsWhatIsWrongWithTheBlock) {
    // In every case overlayOffset is the stub's size, even when no block is found. A zero-length
    // package counts as found. A marker cut to three bytes is reported as BadMarker, not
    // LengthPastEnd. Length 0xFFFFFFFF must be rejected without its sum with the offset wrapping.
    const BlockCase cases[] = {
        {"nothing after the image", "", BlockStatus::NoOverlay},
        {"an empty package", block(""), BlockStatus::Found},
        {"marker 2", le32(2) + le32(3) + "abc", BlockStatus::BadMarker},
        {"marker cut short", "\x01\x00\x00"s, BlockStatus::BadMarker},
        {"length cut short", le32(1) + "\x03\x00"s, BlockStatus::LengthPastEnd},
        {"length one past the end", le32(1) + le32(4) + "abc", BlockStatus::LengthPastEnd},
        {"length far past the end", le32(1) + le32(0xFFFFFFFF) + "abc", BlockStatus::LengthPastEnd},
    };
    const std::string stub = makePeImage(twoSections());
    for (const BlockCase& c : cases) {
        const BlockLocation location = locatePackageBlock(bytesOf(stub + c.afterImage));
        EXPECT_EQ(location.status, c.expected) << c.name;
        EXPECT_EQ(location.overlayOffset, stub.size()) << c.name;
    }
}

struct DamageCase {
    const char* name;
    std::size_t offset;  // where the damage is written
    std::uint32_t value;
    int width;  // 2 or 4 bytes
};

TEST(PackageBlock, DamagedHeadersAreNoPortableExecutable) {
    const std::string good = makePeImage(twoSections()) + block("package");
    // Each case damages one field of a good file. Offset 0x3C holds the PE header's offset, so
    // values near 4 GiB test that the offset plus header size does not wrap.
    const DamageCase cases[] = {
        {"not MZ", 0, 0x5A4E, 2},
        {"PE header past the end", 0x3C, static_cast<std::uint32_t>(good.size()) - 3, 4},
        {"PE header offset near 4 GiB", 0x3C, 0xFFFFFFF0, 4},
        {"PE header offset at 4 GiB - 1", 0x3C, 0xFFFFFFFF, 4},
        {"no PE signature", peHeaderOffset, 0x00004550 + 1, 4},
        {"65535 sections", fileHeaderOffset + 2, 0xFFFF, 2},
        {"huge optional header", fileHeaderOffset + 16, 0xFFFF, 2},
    };
    for (const DamageCase& c : cases) {
        std::string image = good;
        if (c.width == 2) {
            putLe16(image, c.offset, static_cast<std::uint16_t>(c.value));
        } else {
            putLe32(image, c.offset, c.value);
        }
        EXPECT_EQ(locatePackageBlock(bytesOf(image)).status, BlockStatus::NotPortableExecutable) << c.name;
        // peOverlayOffset also gives no value for these same images.
        EXPECT_FALSE(peOverlayOffset(bytesOf(image)).has_value()) << c.name;
    }
    EXPECT_EQ(locatePackageBlock(ByteSet()).status, BlockStatus::NotPortableExecutable);
    EXPECT_EQ(locatePackageBlock(bytesOf("MZ")).status, BlockStatus::NotPortableExecutable);
}

TEST(PackageBlock, SectionsThatPointPastTheFileLeaveNoBlock) {
    std::string image = makePeImage(twoSections()) + block("package");
    // The raw size and raw offset sit at +16 and +20 in a section header. Their sum, 0x1FFFFFFFE,
    // is kept in 64 bits, and because it lies past the file the result is NoOverlay rather than
    // NotPortableExecutable.
    putLe32(image, sectionTableOffset + 16, 0xFFFFFFFF);  // raw size
    putLe32(image, sectionTableOffset + 20, 0xFFFFFFFF);  // raw offset: the sum wraps in 32 bits
    const BlockLocation location = locatePackageBlock(bytesOf(image));
    EXPECT_EQ(location.status, BlockStatus::NoOverlay);
    EXPECT_EQ(location.overlayOffset, 0x1FFFFFFFEull);
}

TEST(PackageBlock, ABogusSymbolTableIsIgnored) {
    std::string image = makePeImage(twoSections()) + block("package");
    // These are the symbol table pointer and symbol count. A table that would reach past the file
    // is ignored, and the block is still found.
    putLe32(image, fileHeaderOffset + 8, 0xFFFFFFFF);
    putLe32(image, fileHeaderOffset + 12, 0xFFFFFFFF);
    EXPECT_EQ(locatePackageBlock(bytesOf(image)).status, BlockStatus::Found);
}

TEST(PackageBlock, EveryTruncationOfASetupFileIsRefusedWithoutReadingPastIt) {
    const std::string setup = makePeImage(twoSections()) + block("package");
    // Every length shorter than the whole file is tried, from 0 upward.
    for (std::size_t length = 0; length < setup.size(); ++length) {
        // A copy of exactly this length, so a read past it would leave the allocation.
        const ByteSet truncated = bytesOf(setup.substr(0, length));
        EXPECT_NE(locatePackageBlock(truncated).status, BlockStatus::Found) << length;
    }
    EXPECT_EQ(locatePackageBlock(bytesOf(setup)).status, BlockStatus::Found);
}

TEST(PackageBlock, RandomHeadersNeverCrash) {
    // A fixed seed makes every run scribble the same bytes.
    std::mt19937 random(20240601);
    const std::string stub = makePeImage(twoSections());
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string image = stub + block("package");
        // Scribble over the headers and section table, keeping "MZ" and "PE" most of the time.
        const int scribbles = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < scribbles; ++i) {
            // Only the headers and the first 80 bytes of the section table are hit, which is two
            // 40-byte section headers.
            const std::size_t at = random() % (sectionTableOffset + 80);
            image[at] = static_cast<char>(random());
        }
        // Every third round also truncates the image at a random length.
        if (round % 3 == 0) image.resize(random() % image.size());
        const BlockLocation location = locatePackageBlock(bytesOf(image));
        if (location.status == BlockStatus::Found) {
            ++found;
            // This is the invariant under test: a found block's 8 header bytes and its package lie
            // inside the image.
            ASSERT_LE(location.overlayOffset + 8 + location.package.size(), image.size());
        }
    }
    EXPECT_GT(found, 0);  // the scribbles do not always hit a field that matters
}

// A file that cannot be opened gives an empty string, which the ASSERT_FALSE below catches.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
std::string ownExecutablePath() {
    char path[MAX_PATH * 4] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}
#endif

// The test program itself is a real image from the linker in use.
TEST(PackageBlock, TheRunningExecutable) {
#ifdef _WIN32
    const std::string self = readWholeFile(ownExecutablePath());
    ASSERT_FALSE(self.empty());
    const BlockLocation plain = locatePackageBlock(bytesOf(self));
    // A linked executable has nothing after its sections, so the overlay offset equals the file
    // size.
    EXPECT_EQ(plain.status, BlockStatus::NoOverlay);
    EXPECT_EQ(plain.overlayOffset, self.size());

    const BlockLocation withBlock = locatePackageBlock(bytesOf(self + block("<安装数据>")));
    EXPECT_EQ(withBlock.status, BlockStatus::Found);
    EXPECT_EQ(asString(withBlock.package), "<安装数据>");
#else
    const std::string self = readWholeFile("/proc/self/exe");
    ASSERT_FALSE(self.empty());
    // On other systems the running executable is not a PE image, so even with a block appended it
    // is refused.
    EXPECT_EQ(locatePackageBlock(bytesOf(self + block("package"))).status, BlockStatus::NotPortableExecutable);
#endif
}

}  // namespace
}  // namespace onesetup

namespace onesetup {
namespace {

// uninst.exe is the stub without its package: the uninstaller's block in its
// place, and a signature's directory entry cleared, since the signature
// stayed behind with the package.
TEST(UninstallerImage, IsTheStubWithTheUninstallerBlockAndNoSignatureEntry) {
    std::string stub = makePeImage(twoSections());
    // These offsets follow the PE32 optional header, which starts 20 bytes after the file header.
    // Byte 92 of it holds the directory count. The security entry is entry 4 of the 8-byte
    // directories that start at byte 96.
    const std::size_t countAt = fileHeaderOffset + 20 + 92;
    const std::size_t securityEntry = fileHeaderOffset + 20 + 96 + 4 * 8;
    putLe32(stub, countAt, 16);
    std::string signedStub = stub;
    // The signature entry points at stub.size() + 16: the 15-byte block plus one padding zero,
    // which is where the 24-byte signature starts.
    putLe32(signedStub, securityEntry, static_cast<std::uint32_t>(stub.size() + 16));
    putLe32(signedStub, securityEntry + 4, 24);
    const std::string signature = le32(24) + "\x00\x02\x02\x00"s + std::string(16, '\x30');

    for (const std::string& image : {stub + block("package"), signedStub + block("package") + "\0"s + signature}) {
        const ByteSet uninstaller = buildUninstallerImage(bytesOf(image));
        // Both inputs become the same file: the unsigned stub followed by le32(2) and le32(0). The
        // package, padding and signature are dropped, and the signed stub's security entry is
        // cleared.
        EXPECT_EQ(asString(uninstaller), stub + "\x02\0\0\0\0\0\0\0"s);
        EXPECT_TRUE(carriesUninstallerBlock(uninstaller));
        EXPECT_FALSE(carriesUninstallerBlock(bytesOf(image)));
        EXPECT_NE(locatePackageBlock(uninstaller).status, BlockStatus::Found);
    }
    // Input that is not a PE image gives an empty result.
    EXPECT_TRUE(buildUninstallerImage(bytesOf("not a program")).empty());
}

}  // namespace
}  // namespace onesetup
