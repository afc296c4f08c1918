// Solid archives as the packer writes them, read back through the reader the
// installer uses: every entry as it was, each file's data whatever the order
// it is asked for in, and damaged or lying archives refused.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "7zCrc.h"
#include "archive/seven_zip_format.h"
#include "archive/solid_archive.h"
#include "core/little_endian.h"
#include "packer/host/progress.h"
#include "packer/payload/payload_folder.h"
#include "packer/payload/solid_archive_writer.h"
#include "packer/tests/test_fixtures.h"

namespace onesetup {
namespace {

using namespace test;

struct MemorySink : ByteSink {
    std::vector<std::uint8_t> bytes;
    void write(const void* data, std::size_t size) override {
        bytes.insert(bytes.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    }
    std::uint64_t offset() const override { return bytes.size(); }
};

// Bytes like a program's code: calls (E8) and jumps (E9) with their targets
// between random bytes, so that the x86 filter changes them and a position
// it gets wrong shows in the data.
std::string codeLike(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes;
    while (bytes.size() < size) {
        const unsigned kind = random() % 4;
        if (kind < 2) {
            bytes += static_cast<char>(kind == 0 ? 0xE8 : 0xE9);
            const std::uint32_t target = random() % 0x10000;
            for (int i = 0; i < 4; ++i) bytes += static_cast<char>(target >> (8 * i));
        } else {
            bytes += static_cast<char>(random() % 256);
        }
    }
    bytes.resize(size);
    return bytes;
}

// The payload: files of the three kinds the installer meets (code, text,
// empty), an empty folder, a Chinese name, a read-only file.
struct Payload {
    fs::path folder;
    std::vector<std::pair<std::string, std::string>> files;  // UTF-8 name with "/", data
};

Payload samplePayload(const std::string& name) {
    Payload p{freshFolder(name) / "payload", {}};
    p.files = {{u8"程序/app.dll", codeLike(300000, 1)},
               {u8"程序/说明.txt", u8"说明文字\n"},
               {u8"程序/empty.txt", ""},
               {u8"程序/lib/shared.dll", codeLike(70000, 2) + codeLike(3, 3)},
               {u8"程序/readonly.txt", "kept as it is"}};
    fs::create_directories(p.folder / u8path(u8"程序/空文件夹"));
    for (const auto& [file, data] : p.files) {
        fs::create_directories((p.folder / u8path(file)).parent_path());
        writeFile(p.folder / u8path(file), data);
    }
    fs::permissions(p.folder / u8path(u8"程序/readonly.txt"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    return p;
}

std::vector<PayloadEntry> scan(const Payload& p) {
    Findings findings;
    std::vector<PayloadEntry> entries = scanPayloadFolder(p.folder, p.folder.parent_path() / "Setup.exe", findings);
    EXPECT_TRUE(findings.all().empty());
    return entries;
}

ByteSet solidArchiveOf(const std::vector<PayloadEntry>& entries, const fs::path& scratch) {
    MemorySink sink;
    Progress progress(Progress::Style::Quiet);
    writeSolidArchive(entries, sink, scratch, SolidOptions{}, progress);
    return ByteSet::adopt(std::move(sink.bytes));
}

std::string unpacked(SolidArchive& archive, std::size_t index) {
    std::string data;
    const bool read = archive.unpack(index, [&data](const std::uint8_t* bytes, std::size_t n) {
        data.append(reinterpret_cast<const char*>(bytes), n);
        return true;
    });
    return read ? data : "<" + archive.problem() + ">";
}

std::string utf8Name(const SolidEntry& e) {
    std::string name;
    for (char16_t c : zipStyleName(e)) {  // the names here are all in the Basic Multilingual Plane
        if (c < 0x80) {
            name += static_cast<char>(c);
        } else if (c < 0x800) {
            name += static_cast<char>(0xC0 | c >> 6);
            name += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            name += static_cast<char>(0xE0 | c >> 12);
            name += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            name += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return name;
}

TEST(SolidArchive, EveryEntryReadsBackAsPackedInAnyOrder) {
    const Payload payload = samplePayload("solid round trip");
    const std::vector<PayloadEntry> entries = scan(payload);
    SolidArchive archive(solidArchiveOf(entries, payload.folder.parent_path() / "Setup.exe"));
    ASSERT_TRUE(archive.opened()) << archive.problem();
    EXPECT_TRUE(archive.checkPackedData()) << archive.problem();
    EXPECT_TRUE(archive.branchFiltered());
    ASSERT_EQ(archive.entries().size(), entries.size());
    std::map<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SolidEntry& e = archive.entries()[i];
        SCOPED_TRACE(entries[i].displayName);
        EXPECT_EQ(utf8Name(e), entries[i].displayName);
        EXPECT_EQ(e.folder, entries[i].folder);
        EXPECT_EQ(e.size, entries[i].size);
        EXPECT_EQ(e.attributes, entries[i].dosAttributes | (entries[i].folder ? attributeDirectory : 0));
        EXPECT_TRUE(e.hasWriteTime);
        EXPECT_EQ(unixFromFileTime(e.writeTime), entries[i].writeTime);
        byName[entries[i].displayName] = i;
    }
    EXPECT_EQ(archive.entries()[byName[u8"程序/readonly.txt"]].attributes & attributeReadOnly, attributeReadOnly);
    EXPECT_TRUE(archive.entries()[byName[u8"程序/空文件夹/"]].folder);
    // In order, then backwards (each an earlier file: the stream starts
    // again), then the last alone (the data before it passed over).
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].folder) order.push_back(i);
    std::vector<std::size_t> asked = order;
    asked.insert(asked.end(), order.rbegin(), order.rend());
    for (std::size_t i : asked) {
        SCOPED_TRACE(entries[i].displayName);
        std::string expected;
        for (const auto& [file, data] : payload.files)
            if (file == entries[i].displayName) expected = data;
        EXPECT_EQ(unpacked(archive, i), expected);
    }
    SolidArchive fresh(solidArchiveOf(entries, payload.folder.parent_path() / "Setup.exe"));
    EXPECT_EQ(unpacked(fresh, byName[u8"程序/readonly.txt"]), "kept as it is");
}

TEST(SolidArchive, TheSameFilesGiveTheSameBytes) {
    const Payload payload = samplePayload("solid same bytes");
    const std::vector<PayloadEntry> entries = scan(payload);
    const ByteSet first = solidArchiveOf(entries, payload.folder.parent_path() / "Setup.exe");
    const ByteSet second = solidArchiveOf(entries, payload.folder.parent_path() / "Setup.exe");
    EXPECT_EQ(first.asStringView(), second.asStringView());
}

TEST(SolidArchive, OnlyFoldersAndEmptyFilesMakeAnArchiveWithoutData) {
    const fs::path folder = freshFolder("solid no data") / "payload";
    fs::create_directories(folder / "a" / "b");
    writeFile(folder / "a" / "empty.txt", "");
    Findings findings;
    const std::vector<PayloadEntry> entries = scanPayloadFolder(folder, folder.parent_path() / "Setup.exe", findings);
    SolidArchive archive(solidArchiveOf(entries, folder.parent_path() / "Setup.exe"));
    ASSERT_TRUE(archive.opened()) << archive.problem();
    EXPECT_TRUE(archive.checkPackedData()) << archive.problem();
    ASSERT_EQ(archive.entries().size(), 3u);
    EXPECT_EQ(unpacked(archive, 2), "");
}

// The header's numbers at the edges of each length.
TEST(SevenZipNumbers, ReadBackAsWritten) {
    const std::uint64_t values[] = {0,
                                    0x7F,
                                    0x80,
                                    0x3FFF,
                                    0x4000,
                                    0x1FFFFF,
                                    0x200000,
                                    0xFFFFFFFFull,
                                    (std::uint64_t{1} << 56) - 1,
                                    std::uint64_t{1} << 56,
                                    ~std::uint64_t{0}};
    for (std::uint64_t value : values) {
        std::vector<std::uint8_t> bytes;
        sevenzip::appendNumber(bytes, value);
        const std::uint8_t* at = bytes.data();
        EXPECT_EQ(sevenzip::readNumber(at, bytes.data() + bytes.size()), value) << value;
        EXPECT_EQ(at, bytes.data() + bytes.size()) << value;
        at = bytes.data();
        EXPECT_EQ(sevenzip::readNumber(at, bytes.data() + bytes.size() - 1), std::nullopt) << value;
    }
    EXPECT_EQ(std::vector<std::uint8_t>({0x80, 0x80}), [] {
        std::vector<std::uint8_t> b;
        sevenzip::appendNumber(b, 0x80);
        return b;
    }());
}

// --- damaged archives ---

// The archive's parts, as its signature header places them.
struct Layout {
    std::size_t packedEnd;  // the header starts here
    std::size_t size;
};
Layout layoutOf(const std::string& archive) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(archive.data());
    return {sevenzip::signatureHeaderSize + readLe32(p + 12), archive.size()};
}

// The header and the signature header's CRC-32 made right again, as a
// forger would.
void resealHeader(std::string& archive) {
    auto* p = reinterpret_cast<std::uint8_t*>(archive.data());
    const Layout l = layoutOf(archive);
    CrcGenerateTable();
    writeLe32(p + 28, CrcCalc(p + l.packedEnd, l.size - l.packedEnd));
    writeLe32(p + 8, CrcCalc(p + 12, 20));
}

// Replaces the first run of `from` in the header with `to` (the same length).
void replaceInHeader(std::string& archive, const std::vector<std::uint8_t>& from, const std::vector<std::uint8_t>& to) {
    const std::size_t at =
        archive.find(std::string(from.begin(), from.end()), layoutOf(archive).packedEnd);
    ASSERT_NE(at, std::string::npos);
    std::memcpy(archive.data() + at, to.data(), to.size());
}

std::vector<std::uint8_t> number(std::uint64_t value) {
    std::vector<std::uint8_t> bytes;
    sevenzip::appendNumber(bytes, value);
    return bytes;
}

struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
    bool foundBeforeDecoding;  // refused by the header's or the packed data's CRC-32, or their places
};

class DamagedSolidArchive : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSolidArchive, IsRefused) {
    // Two files of known sizes: 5000 and 3000 bytes.
    const fs::path folder = freshFolder("solid damaged") / "payload";
    writeFile(folder / "a.bin", codeLike(5000, 7));
    writeFile(folder / "b.bin", codeLike(3000, 8));
    Findings findings;
    const std::vector<PayloadEntry> entries = scanPayloadFolder(folder, folder.parent_path() / "Setup.exe", findings);
    const ByteSet sound = solidArchiveOf(entries, folder.parent_path() / "Setup.exe");
    std::string bytes(sound.asStringView());
    GetParam().apply(bytes);
    SolidArchive archive(ByteSet::copyOf(bytes));
    const bool passesChecks = archive.opened() && archive.checkPackedData();
    EXPECT_EQ(passesChecks, !GetParam().foundBeforeDecoding) << archive.problem();
    if (passesChecks) {
        bool allRead = true;
        for (std::size_t i = 0; i < archive.entries().size(); ++i) allRead = allRead && unpacked(archive, i)[0] != '<';
        EXPECT_FALSE(allRead);
    }
    EXPECT_FALSE(archive.problem().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSolidArchive,
    ::testing::Values(
        Damage{"cut in the signature header", [](std::string& a) { a.resize(20); }, true},
        Damage{"cut in the packed data", [](std::string& a) { a.resize(layoutOf(a).packedEnd / 2); }, true},
        Damage{"cut in the header", [](std::string& a) { a.resize(layoutOf(a).packedEnd + 10); }, true},
        Damage{"its last byte cut", [](std::string& a) { a.pop_back(); }, true},
        Damage{"a flipped byte in the packed data", [](std::string& a) { a[layoutOf(a).packedEnd / 2] ^= 0x10; },
               true},
        Damage{"a flipped byte in the header", [](std::string& a) { a[a.size() - 20] ^= 0x01; }, true},
        Damage{"a lying size, the header's CRC-32 left",
               [](std::string& a) { replaceInHeader(a, number(5000), number(5001)); }, true},
        Damage{"the packed size lying, the CRC-32s made right",
               [](std::string& a) {
                   const std::size_t packed = layoutOf(a).packedEnd - sevenzip::signatureHeaderSize;
                   std::vector<std::uint8_t> from = {sevenzip::Size};
                   std::vector<std::uint8_t> to = {sevenzip::Size};
                   for (std::uint8_t b : number(packed)) from.push_back(b);
                   for (std::uint8_t b : number(packed - 1)) to.push_back(b);
                   replaceInHeader(a, from, to);
                   resealHeader(a);
               },
               true},
        Damage{"a file's size lying, the CRC-32s made right",
               [](std::string& a) {
                   std::vector<std::uint8_t> from = {sevenzip::Size};
                   std::vector<std::uint8_t> to = {sevenzip::Size};
                   for (std::uint8_t b : number(5000)) from.push_back(b);
                   for (std::uint8_t b : number(5001)) to.push_back(b);
                   replaceInHeader(a, from, to);
                   resealHeader(a);
               },
               false},
        Damage{"the unpacked size lying, the CRC-32s made right",
               [](std::string& a) {
                   std::vector<std::uint8_t> from = {sevenzip::CodersUnpackSize};
                   std::vector<std::uint8_t> to = {sevenzip::CodersUnpackSize};
                   for (int k = 0; k < 2; ++k) {
                       for (std::uint8_t b : number(8000)) from.push_back(b);
                       for (std::uint8_t b : number(8001)) to.push_back(b);
                   }
                   replaceInHeader(a, from, to);
                   resealHeader(a);
               },
               false}),
    [](const ::testing::TestParamInfo<Damage>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
}  // namespace onesetup
