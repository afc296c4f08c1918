#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <imagehlp.h>
#endif

#include "core/little_endian.h"
#include "core/package.h"
#include "core/pe_image.h"
#include "core/pe_resources.h"
#include "core/tests/pe_image.h"
#include "core/tests/test_values.h"
#include "core/version_info.h"

using namespace std::literals;

namespace onesetup {
namespace {

// A PE32 image the way the linker lays out the installer stub: code at
// 0x1000, the resources at 0x2000, the base relocations behind them at
// 0x3000; 0x200 bytes of headers, file alignment 0x200.
constexpr std::size_t optionalHeader = fileHeaderOffset + 20;
constexpr std::size_t directories = optionalHeader + 96;
constexpr std::size_t checksumField = optionalHeader + 64;

std::uint32_t u32(const ByteSet& image, std::size_t offset) { return readLe32(image.data() + offset); }
std::uint32_t sectionField(const ByteSet& image, int section, int field) {
    return u32(image, sectionTableOffset + 40 * section + field);
}

std::string stubLikeImage(const std::vector<Resource>& resources) {
    std::string image = makePeImage(PeLayout{{{0x200, 0x200}, {0x400, 0x200}, {0x600, 0x200}}});
    putLe16(image, optionalHeader, 0x10B);
    putLe32(image, optionalHeader + 8, 0x400);  // initialized data: resources and relocations
    putLe32(image, optionalHeader + 32, 0x1000);
    putLe32(image, optionalHeader + 36, 0x200);
    putLe32(image, optionalHeader + 56, 0x4000);
    putLe32(image, optionalHeader + 60, 0x200);
    putLe32(image, optionalHeader + 92, 16);
    const char* names[] = {".text", ".rsrc", ".reloc"};
    for (int i = 0; i < 3; ++i) {
        const std::size_t s = sectionTableOffset + 40 * i;
        image.replace(s, 5, std::string(names[i]).substr(0, 5));
        if (i == 2) image.replace(s, 6, ".reloc");
        putLe32(image, s + 8, 0x180);
        putLe32(image, s + 12, 0x1000 * (i + 1));
    }
    const ByteSet tree = buildResourceSection(resources, 0x2000);
    EXPECT_LE(tree.size(), 0x200u);
    image.replace(0x400, tree.size(), std::string(tree.asStringView()));
    putLe32(image, sectionTableOffset + 40 + 8, static_cast<std::uint32_t>(tree.size()));
    putLe32(image, directories + 2 * 8, 0x2000);
    putLe32(image, directories + 2 * 8 + 4, static_cast<std::uint32_t>(tree.size()));
    std::fill_n(image.begin() + 0x600, 0x200, '\x5A');
    putLe32(image, directories + 5 * 8, 0x3000);
    putLe32(image, directories + 5 * 8 + 4, 0x180);
    return image;
}

Resource resource(ResourceId type, ResourceId name, std::uint16_t language, std::string data) {
    return Resource{std::move(type), std::move(name), language, 0, bytesOf(data)};
}

const std::vector<Resource>& stubResources() {
    static const std::vector<Resource> list = {
        resource(ResourceId::of(resourceTypeIcon), ResourceId::of(1), 0x409, "icon image"),
        resource(ResourceId::of(resourceTypeIconGroup), ResourceId{0, u"DEFAULT_ICON"}, 0x409, "group"),
        resource(ResourceId::of(resourceTypeManifest), ResourceId::of(1), 0x409, "<assembly/>"),
    };
    return list;
}

std::string describe(const std::vector<Resource>& list) {
    std::string text;
    for (const Resource& r : list) {
        auto id = [](const ResourceId& i) {
            return i.name.empty() ? std::to_string(i.number) : std::string(i.name.begin(), i.name.end());
        };
        text += id(r.type) + "/" + id(r.name) + "/" + std::to_string(r.language) + "=" +
                std::string(r.data.asStringView()) + ";";
    }
    return text;
}

struct RoundTrip {
    const char* name;
    std::vector<Resource> given;
    std::string read;  // as read back: sorted, names before numbers
};

class ResourceRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ResourceRoundTrip, ReadsBackSortedAsWindowsSearches) {
    const ByteSet image = bytesOf(stubLikeImage(stubResources()));
    std::string problem;
    const std::optional<ByteSet> written = replacePeResources(image, GetParam().given, problem);
    ASSERT_TRUE(written) << problem;
    const std::optional<std::vector<Resource>> read = readPeResources(*written, problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(describe(*read), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ResourceRoundTrip,
    ::testing::Values(
        RoundTrip{"Empty", {}, ""},
        RoundTrip{"NumbersAscending",
                  {resource(ResourceId::of(16), ResourceId::of(1), 0x804, "v"),
                   resource(ResourceId::of(3), ResourceId::of(2), 0, "b"),
                   resource(ResourceId::of(3), ResourceId::of(1), 0, "a")},
                  "3/1/0=a;3/2/0=b;16/1/2052=v;"},
        RoundTrip{"NamesBeforeNumbersAndLanguagesInOrder",
                  {resource(ResourceId::of(10), ResourceId::of(7), 0x804, "zh"),
                   resource(ResourceId::of(10), ResourceId::of(7), 0x409, "en"),
                   resource(ResourceId::of(10), ResourceId{0, u"B"}, 0, "named b"),
                   resource(ResourceId::of(10), ResourceId{0, u"A"}, 0, "named a"),
                   resource(ResourceId{0, u"MYTYPE"}, ResourceId{0, u"A"}, 0, "shared name")},
                  "MYTYPE/A/0=shared name;10/A/0=named a;10/B/0=named b;10/7/1033=en;10/7/2052=zh;"},
        RoundTrip{"EmptyData", {resource(ResourceId::of(10), ResourceId::of(1), 0, "")}, "10/1/0=;"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResourceSection, GrowsWithoutMovingCodeAndMovesTheRelocations) {
    const ByteSet image = bytesOf(stubLikeImage(stubResources()));
    std::vector<Resource> large = stubResources();
    large.push_back(resource(ResourceId::of(10), ResourceId::of(1), 0, std::string(0x1234, 'R')));
    std::string problem;
    const std::optional<ByteSet> written = replacePeResources(image, large, problem);
    ASSERT_TRUE(written) << problem;
    const ByteSet& out = *written;

    // Code and headers other than the fields below: as they were.
    EXPECT_EQ(asString(out.slice(0x200, 0x200)), asString(image.slice(0x200, 0x200)));
    // The resource section: its raw size file-aligned, its virtual size the tree's.
    const std::uint32_t treeSize = sectionField(out, 1, 8);
    EXPECT_GT(treeSize, 0x1234u);
    EXPECT_EQ(sectionField(out, 1, 12), 0x2000u);
    EXPECT_EQ(sectionField(out, 1, 16), (treeSize + 0x1FF) / 0x200 * 0x200);
    EXPECT_EQ(u32(out, directories + 2 * 8), 0x2000u);
    EXPECT_EQ(u32(out, directories + 2 * 8 + 4), treeSize);
    // The relocations behind it: next section-aligned address, next file-aligned offset, same bytes.
    const std::uint32_t relocAddress = (0x2000 + treeSize + 0xFFF) / 0x1000 * 0x1000;
    const std::uint32_t relocOffset = 0x400 + sectionField(out, 1, 16);
    EXPECT_EQ(sectionField(out, 2, 12), relocAddress);
    EXPECT_EQ(sectionField(out, 2, 20), relocOffset);
    EXPECT_EQ(u32(out, directories + 5 * 8), relocAddress);
    EXPECT_EQ(asString(out.slice(relocOffset, 0x200)), std::string(0x200, '\x5A'));
    EXPECT_EQ(out.size(), relocOffset + 0x200u);
    EXPECT_EQ(u32(out, optionalHeader + 56), relocAddress + 0x1000);  // SizeOfImage
    EXPECT_EQ(u32(out, optionalHeader + 8), 0x200u + sectionField(out, 1, 16));
    EXPECT_EQ(u32(out, checksumField), peChecksumOf(out, checksumField));

    // The same list gives the same bytes; read back, the large resource is whole.
    EXPECT_EQ(asString(*replacePeResources(image, large, problem)), asString(out));
    const std::optional<std::vector<Resource>> read = readPeResources(out, problem);
    ASSERT_TRUE(read) << problem;
    ASSERT_EQ(read->size(), 4u);
    EXPECT_TRUE(read->at(1).type == ResourceId::of(10));  // types in order: 3, 10, 14, 24
    EXPECT_TRUE(asString(read->at(1).data) == std::string(0x1234, 'R'));
}

struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
    std::string problem;  // part of the reason given
};

class DamagedResources : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedResources, GiveAReason) {
    std::string image = stubLikeImage(stubResources());
    GetParam().apply(image);
    std::string problem;
    EXPECT_FALSE(readPeResources(bytesOf(image), problem));
    EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << problem;
}

// The root directory at 0x400 lists the types 3, 14 and 24; its first
// entry's subdirectory offset is at 0x414. Three type and three name
// directories of one entry each follow it, then the data entries at 0x4B8.
INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedResources,
    ::testing::Values(
        Damage{"EntryCountPastTheSection", [](std::string& i) { putLe16(i, 0x400 + 14, 0x4000); },
               "entries lie outside the section"},
        Damage{"SubdirectoryOutsideTheSection",
               [](std::string& i) { putLe32(i, 0x400 + 20, 0x80000000u | 0x7000); }, "outside the section"},
        Damage{"LoopBackToTheRoot", [](std::string& i) { putLe32(i, 0x400 + 20, 0x80000000u); },
               "points back up the tree"},
        Damage{"DataWhereADirectoryBelongs", [](std::string& i) { putLe32(i, 0x400 + 20, 0x40); },
               "not three levels deep"},
        Damage{"DataOutsideTheImage",
               [](std::string& i) { putLe32(i, 0x4B8, 0x90000); },
               "data lies outside the image"},
        Damage{"DirectoryOutsideEverySection", [](std::string& i) { putLe32(i, directories + 2 * 8, 0x9000); },
               "outside every section"},
        Damage{"CutShort", [](std::string& i) { i.resize(0x410); }, "outside the section"},
        // 15 types share one directory of 15 names, which share one of 15
        // languages: 3,375 resources from 424 bytes.
        Damage{"SharedSubtrees",
               [](std::string& i) {
                   std::string tree(0x200, '\0');
                   for (int level = 0; level < 3; ++level) {
                       const std::size_t at = 136 * level;
                       putLe16(tree, at + 14, 15);
                       for (int k = 0; k < 15; ++k) {
                           putLe32(tree, at + 16 + 8 * k, k + 1);
                           putLe32(tree, at + 20 + 8 * k, level < 2 ? 0x80000000u | (136 * (level + 1)) : 408);
                       }
                   }
                   putLe32(tree, 408, 0x2000), putLe32(tree, 412, 16);
                   i.replace(0x400, tree.size(), tree);
               },
               "share entries or subtrees"},
        Damage{"FileAlignmentOf2GiB", [](std::string& i) { putLe32(i, optionalHeader + 36, 0x80000000u); },
               "FileAlignment is 2147483648; it must be a power of two from 512 to 65536"},
        Damage{"FileAlignmentNoPowerOfTwo", [](std::string& i) { putLe32(i, optionalHeader + 36, 0x300); },
               "FileAlignment is 768"},
        Damage{"SectionAlignmentBelowFileAlignment", [](std::string& i) { putLe32(i, optionalHeader + 32, 0x100); },
               "SectionAlignment is 256"},
        Damage{"TooManySections", [](std::string& i) { putLe16(i, fileHeaderOffset + 2, 200); },
               "counts 200 sections; at most 96"},
        Damage{"SectionDataInsideTheHeaders", [](std::string& i) { putLe32(i, sectionTableOffset + 20, 0x100); },
               "section 1's raw data starts inside the headers"}),
    [](const auto& info) { return std::string(info.param.name); });

// The writer copies the file up to the resources' raw data and then updates
// fields in the headers: with the data (empty) placed before the headers, it
// wrote past what it had copied.
TEST(ResourceSection, RefusesResourceDataThatStartsInsideTheHeaders) {
    for (const std::uint32_t rawOffset : {0u, 0x100u}) {
        std::string image = stubLikeImage(stubResources());
        putLe32(image, sectionTableOffset + 40 + 16, 0);  // no raw data: the tree is not read from it
        putLe32(image, sectionTableOffset + 40 + 20, rawOffset);
        std::string problem;
        EXPECT_FALSE(replacePeResources(bytesOf(image), stubResources(), problem)) << rawOffset;
        EXPECT_EQ(problem, "the resource section's raw data starts inside the headers");
    }
}

TEST(ResourceSection, RefusesToMoveASectionOtherThanTheRelocations) {
    std::string image = stubLikeImage(stubResources());
    putLe32(image, directories + 5 * 8, 0);  // the last section is then data the code may point into
    std::string problem;
    EXPECT_FALSE(replacePeResources(bytesOf(image), stubResources(), problem));
    EXPECT_EQ(problem, "a section other than the relocations lies behind the resource section");
}

TEST(ResourceSection, ImageWithoutResourcesHasNoneAndCannotTakeThem) {
    std::string image = stubLikeImage(stubResources());
    putLe32(image, directories + 2 * 8, 0);
    std::string problem;
    const std::optional<std::vector<Resource>> read = readPeResources(bytesOf(image), problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_TRUE(read->empty());
    EXPECT_FALSE(replacePeResources(bytesOf(image), stubResources(), problem));
    EXPECT_EQ(problem, "the program has no resource section to write the resources into");
}

TEST(PeChecksum, AddsUpInPiecesAtAnyOffsetAndInAnyOrder) {
    std::string file = stubLikeImage(stubResources()) + "odd";  // an odd length: the last byte stands alone
    for (std::size_t i = 0x600; i < file.size(); ++i) file[i] = static_cast<char>(i * 7);
    const ByteSet bytes = bytesOf(file);
    PeChecksum pieces;
    // Back to front, split at odd offsets, leaving out the field.
    pieces.add(bytes.data() + 0x501, bytes.size() - 0x501, 0x501);
    pieces.add(bytes.data() + checksumField + 4, 0x501 - checksumField - 4, checksumField + 4);
    pieces.add(bytes.data() + 3, checksumField - 3, 3);
    pieces.add(bytes.data(), 3, 0);
    EXPECT_EQ(pieces.value(bytes.size()), peChecksumOf(bytes, checksumField));
#ifdef _WIN32
    // And Windows' own sum agrees.
    DWORD stored = 0, computed = 0;
    ASSERT_NE(CheckSumMappedFile(const_cast<std::uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()), &stored,
                                 &computed),
              nullptr);
    EXPECT_EQ(computed, peChecksumOf(bytes, checksumField));
#endif
}

// A file whose words add up to a multiple of 0xFFFF: the one's complement
// sum folds to 0xFFFF (never 0) for any file that is not all zeros, as
// Windows' CheckSumMappedFile and pefile both have it.
TEST(PeChecksum, ASumThatFoldsToZeroStandsAs0xFFFF) {
    std::string file = stubLikeImage(stubResources());
    for (std::size_t i = 0x600; i < file.size(); ++i) file[i] = static_cast<char>(i * 7);
    // Words summed plainly, then the last word set so that the whole sum is a multiple of 0xFFFF.
    const std::size_t last = file.size() - 2;
    putLe16(file, last, 0);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i + 1 < file.size(); i += 2) {
        if (i < checksumField || i >= checksumField + 4)
            sum += readLe16(reinterpret_cast<const std::uint8_t*>(file.data()) + i);
    }
    putLe16(file, last, static_cast<std::uint16_t>((0xFFFF - sum % 0xFFFF) % 0xFFFF));
    const ByteSet bytes = bytesOf(file);
    EXPECT_EQ(peChecksumOf(bytes, checksumField), 0xFFFFu + bytes.size());
#ifdef _WIN32
    DWORD stored = 0, computed = 0;
    ASSERT_NE(CheckSumMappedFile(const_cast<std::uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()), &stored,
                                 &computed),
              nullptr);
    EXPECT_EQ(computed, peChecksumOf(bytes, checksumField));
#else
    // pefile, Debian's python3-pefile: its own sum of the same file.
    const std::string path = "checksum-folds-to-zero.exe";
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    const std::string command =
        "/usr/bin/python3 -c 'import pefile, sys; print(pefile.PE(sys.argv[1]).generate_checksum())' " + path;
    std::FILE* pefile = popen(command.c_str(), "r");
    ASSERT_NE(pefile, nullptr);
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pefile) != nullptr;
    const int status = pclose(pefile);
    ASSERT_TRUE(read && status == 0) << "pefile did not run (python3-pefile)";
    EXPECT_EQ(std::stoul(line), peChecksumOf(bytes, checksumField));
#endif
}

TEST(PeChecksum, TheUninstallerMadeFromAnInstallerGetsItsOwn) {
    std::string problem;
    const std::optional<ByteSet> stub = replacePeResources(bytesOf(stubLikeImage({})), stubResources(), problem);
    ASSERT_TRUE(stub) << problem;
    const std::string installer = asString(*stub) + "\x01\0\0\0\x07\0\0\0package";
    // The checksum only of the stub, as the linker leaves it: copied as it is.
    const ByteSet stale = buildUninstallerImage(bytesOf(installer));
    ASSERT_TRUE(carriesUninstallerBlock(stale));
    EXPECT_EQ(u32(stale, checksumField), u32(*stub, checksumField));
    // The whole installer's, as the packer writes it: the uninstaller's own.
    std::string summed = installer;
    putLe32(summed, checksumField, peChecksumOf(bytesOf(installer), checksumField));
    const ByteSet uninstaller = buildUninstallerImage(bytesOf(summed));
    EXPECT_EQ(u32(uninstaller, checksumField), peChecksumOf(uninstaller, checksumField));
    EXPECT_NE(u32(uninstaller, checksumField), u32(*stub, checksumField));
}

struct VersionCase {
    const char* text;
    std::optional<VersionNumber> number;
};

TEST(VersionNumber, IsOneToFourNumbersOf16Bits) {
    const VersionCase cases[] = {
        {"1", VersionNumber{1, 0, 0, 0}},
        {"1.2.3.4", VersionNumber{1, 2, 3, 4}},
        {"65535.0.65535", VersionNumber{65535, 0, 65535, 0}},
        {"007.10", VersionNumber{7, 10, 0, 0}},
        {"1.2.3.4.5", std::nullopt},
        {"70000", std::nullopt},
        {"1.65536", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"1.", std::nullopt},
        {".1", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2 beta", std::nullopt},
        {"v1", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const VersionCase& c : cases) EXPECT_EQ(parseVersionNumber(c.text), c.number) << c.text;
}

TEST(VersionInfo, ReadsBackWhatItWrites) {
    VersionInfo info;
    info.fileVersion = {1, 2, 3, 4};
    info.productVersion = {65535, 0, 7, 1};
    // Odd lengths, for the padding between blocks; Chinese and a character outside the BMP.
    info.strings = {{u"ProductName", u"示例软件"}, {u"FileDescription", u"示例软件 安装程序"},
                    {u"CompanyName", u"A"},      {u"LegalCopyright", u"\U0001F600 2026"},
                    {u"ProductVersion", u""}};
    const ByteSet bytes = buildVersionInfo(info);
    EXPECT_EQ(bytes.size() % 4, 0u);
    EXPECT_EQ(readLe16(bytes.data()), bytes.size());  // wLength covers it all
    const std::optional<VersionInfo> read = readVersionInfo(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fileVersion, info.fileVersion);
    EXPECT_EQ(read->productVersion, info.productVersion);
    EXPECT_EQ(read->strings, info.strings);
    // The translation names the table: 0804 04b0.
    EXPECT_NE(asString(bytes).find("\x04\x08\xB0\x04"s), std::string::npos);

    EXPECT_FALSE(readVersionInfo(bytes.slice(0, bytes.size() - 8)));
    EXPECT_FALSE(readVersionInfo(bytesOf("not a version resource")));
}

}  // namespace
}  // namespace onesetup
