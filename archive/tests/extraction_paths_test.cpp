// Paths of an extraction under code page 936: a trail byte 0x5C is part of
// its character, never a backslash.
#include "archive/extraction_paths.h"

#include <gtest/gtest.h>

#include "archive/tests/zip_builder.h"
#include "tests/support/test_files.h"

namespace onesetup {
namespace {

using namespace testing;

// A double-byte character whose second byte is 0x5C, the byte of "\".
const std::string trail5C = "\x81\x5C";

// The result is compared as GbkText, the same type ensureTrailingBackslash returns.
TEST(EnsureTrailingBackslash, LooksAtTheLastCharacter) {
    // IsDBCSLeadByte checks against the system ANSI code page. Unless 0x81 is a lead byte there,
    // the trail5C cases would not test the double-byte handling.
    ASSERT_TRUE(IsDBCSLeadByte(0x81)) << "the tests expect code page 936";
    struct Case {
        std::string path, expected;
    };
    // An empty path gives just "\". A final "/" does not count, so "C:/x/" still gains a
    // backslash. A path ending in the trail byte 0x5C also gains one, because that byte belongs to
    // its character.
    for (const Case& c : {Case{"", "\\"}, Case{"C:\\x", "C:\\x\\"}, Case{"C:\\x\\", "C:\\x\\"},
                          Case{"C:/x/", "C:/x/\\"}, Case{"C:\\x" + trail5C, "C:\\x" + trail5C + "\\"},
                          Case{"C:\\x" + trail5C + "\\", "C:\\x" + trail5C + "\\"}}) {
        EXPECT_EQ(ensureTrailingBackslash(c.path.c_str()), GbkText(c.expected.c_str())) << c.path;
    }
}

// The first case asks for a subfolder beneath an existing file, so creating the chain must report
// failure instead of succeeding partly.
TEST(CreateFolderChain, FailsWhereAFileStandsOrThePathIsTooLong) {
    TempFolder folder;
    writeFile(folder / "file", "x");
    EXPECT_FALSE(createFolderChain((folder / "file\\sub").c_str()));
    // The folder path, its "\" and the padding name come to 260 bytes, MAX_PATH. The call must
    // fail and leave nothing behind.
    const std::string longPath = folder / std::string(259 - folder.path().size(), 'n');  // 260 bytes with its "\"
    EXPECT_FALSE(createFolderChain(longPath.c_str()));
    EXPECT_FALSE(exists(longPath));
}

// The cases show a file counts as ZIP only if it has the local-header signature, at least 32
// bytes, and a value above zero when bytes 24 to 27 are read as one signed little-endian 32-bit
// number. Those bytes are the upper half of the uncompressed size followed by the name length.
TEST(IsZipFile, TestsTheSignatureAndBytes24To27) {
    TempFolder folder;
    const std::string zip = buildZip({fileEntry("a.txt", "a")});
    struct Case {
        const char* what;
        std::string bytes;
        bool isZip;
    };
    std::string noName = zip;
    // Clearing byte 26 makes the name length 0. With the size's upper half also 0, the four bytes
    // read as zero.
    noName[26] = 0;
    std::string noNameBigSize = noName;
    noNameBigSize[24] = 1;  // upper half of the uncompressed size
    std::string negative = zip;
    negative[26] = 0;
    // Byte 27 at 0x80 sets the sign bit of the 32-bit value, so it reads as negative.
    negative[27] = '\x80';
    for (const Case& c : {Case{"a ZIP file", zip, true}, Case{"name length 0", noName, false},
                          Case{"name length 0, size of 64 KiB or more", noNameBigSize, true},
                          Case{"bytes 24-27 negative", negative, false}, Case{"31 bytes", zip.substr(0, 31), false},
                          Case{"no signature", "MZ" + zip.substr(2), false}}) {
        writeFile(folder / "probe", c.bytes);
        EXPECT_EQ(isZipFile((folder / "probe").c_str()), c.isZip) << c.what;
    }
}

}  // namespace
}  // namespace onesetup
