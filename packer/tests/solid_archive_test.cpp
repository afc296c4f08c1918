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

// The sink keeps every byte in memory, and offset is the count written so far. The writer's
// positions are therefore plain indexes into bytes.
struct MemorySink : ByteSink {
    std::vector<std::uint8_t> bytes;
    void write(const void* data, std::size_t size) override {
        bytes.insert(bytes.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    }
    std::uint64_t offset() const override { return bytes.size(); }
};

// Bytes like a program's code: calls (E8) and jumps (E9) with their targets
// (up to `reach` ahead) between random bytes, so that the x86 filters change
// them and a position they get wrong shows in the data. BCJ2 takes the
// targets that land in their own file into streams of their own.
std::string codeLike(std::size_t size, unsigned seed, std::uint32_t reach = 0x10000) {
    // std::mt19937's sequence is fixed by the standard, so each seed gives the same file on every
    // platform and the archives can be compared byte for byte.
    std::mt19937 random(seed);
    std::string bytes;
    while (bytes.size() < size) {
        // Half the draws emit an E8 or E9 opcode followed by a 4-byte little-endian target below
        // reach. For example, target 0x1234 gives E8 34 12 00 00. The other half emit one random
        // byte.
        const unsigned kind = random() % 4;
        if (kind < 2) {
            bytes += static_cast<char>(kind == 0 ? 0xE8 : 0xE9);
            const std::uint32_t target = random() % reach;
            for (int i = 0; i < 4; ++i) bytes += static_cast<char>(target >> (8 * i));
        } else {
            bytes += static_cast<char>(random() % 256);
        }
    }
    // The last instruction can run past size, so the string is cut back. A file can then end
    // inside a target, and shared.dll adds a 3-byte tail that is certain to be cut.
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
    // The payload sits one level down in a fresh folder, so its parent can hold the Setup.exe path
    // that the scanner and writer are given, outside the payload.
    Payload p{freshFolder(name) / "payload", {}};
    p.files = {{u8"程序/app.dll", codeLike(300000, 1)},
               {u8"程序/说明.txt", u8"说明文字\n"},
               {u8"程序/empty.txt", ""},
               {u8"程序/lib/shared.dll", codeLike(70000, 2) + codeLike(3, 3)},
               {u8"程序/readonly.txt", "kept as it is"}};
    // No file lives in this folder, so it must be created on its own to appear as an entry.
    fs::create_directories(p.folder / u8path(u8"程序/空文件夹"));
    for (const auto& [file, data] : p.files) {
        fs::create_directories((p.folder / u8path(file)).parent_path());
        writeFile(p.folder / u8path(file), data);
    }
    // Write permission is removed for owner, group and others. The scanner is expected to report
    // the file with attributeReadOnly set.
    fs::permissions(p.folder / u8path(u8"程序/readonly.txt"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    return p;
}

std::vector<PayloadEntry> scan(const Payload& p) {
    Findings findings;
    // The Setup.exe path is beside the payload, not in it. The sample must scan with no findings,
    // and each test relies on that.
    std::vector<PayloadEntry> entries = scanPayloadFolder(p.folder, p.folder.parent_path() / "Setup.exe", findings);
    EXPECT_TRUE(findings.all().empty());
    return entries;
}

ByteSet solidArchiveOf(const std::vector<PayloadEntry>& entries, const fs::path& scratch,
                       SolidFilter filter = SolidFilter::Bcj2) {
    // The archive is written with quiet progress into memory. ByteSet::adopt takes the collected
    // vector, so no file is involved apart from the scratch path the writer is handed.
    MemorySink sink;
    Progress progress(Progress::Style::Quiet);
    SolidOptions options;
    options.filter = filter;
    writeSolidArchive(entries, sink, scratch, options, progress);
    return ByteSet::adopt(std::move(sink.bytes));
}

// Every chunk the reader hands over is appended, and the callback returns true each time. On
// failure, the reader's problem text is returned in angle brackets, so a caller can spot a failure
// by its first character.
std::string unpacked(SolidArchive& archive, std::size_t index) {
    std::string data;
    const bool read = archive.unpack(index, [&data](const std::uint8_t* bytes, std::size_t n) {
        data.append(reinterpret_cast<const char*>(bytes), n);
        return true;
    });
    return read ? data : "<" + archive.problem() + ">";
}

// Converts each UTF-16 unit to UTF-8 using one, two or three bytes. For example, 程 (U+7A0B) gives
// 0xE0|0x7 = E7, then 0x80|0x28 = A8, then 0x80|0x0B = 8B. Surrogate pairs are not joined.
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

// Both layouts: BCJ2's, which the packer writes, and the x86 filter's, which
// packages made before it hold.
class SolidRoundTrip : public ::testing::TestWithParam<SolidFilter> {};

TEST_P(SolidRoundTrip, EveryEntryReadsBackAsPackedInAnyOrder) {
    const Payload payload = samplePayload("solid round trip");
    const std::vector<PayloadEntry> entries = scan(payload);
    const fs::path scratch = payload.folder.parent_path() / "Setup.exe";
    // The reader gets only the bytes; it learns the filter and the entries from the archive's own
    // header.
    SolidArchive archive(solidArchiveOf(entries, scratch, GetParam()));
    ASSERT_TRUE(archive.opened()) << archive.problem();
    EXPECT_TRUE(archive.checkPackedData()) << archive.problem();
    // SolidFilter::X86 must come back as the reader's X86 filter, and Bcj2 as Bcj2.
    EXPECT_EQ(archive.filter(), GetParam() == SolidFilter::Bcj2 ? SolidArchive::Filter::Bcj2 : SolidArchive::Filter::X86);
    ASSERT_EQ(archive.entries().size(), entries.size());
    std::map<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SolidEntry& e = archive.entries()[i];
        SCOPED_TRACE(entries[i].displayName);
        EXPECT_EQ(utf8Name(e), entries[i].displayName);
        EXPECT_EQ(e.folder, entries[i].folder);
        EXPECT_EQ(e.size, entries[i].size);
        // Folders carry the directory attribute on top of whatever DOS attributes the scan found.
        EXPECT_EQ(e.attributes, entries[i].dosAttributes | (entries[i].folder ? attributeDirectory : 0));
        EXPECT_TRUE(e.hasWriteTime);
        // The stored time is converted back to Unix time and must equal what the scan recorded, so
        // nothing is lost either way.
        EXPECT_EQ(unixFromFileTime(e.writeTime), entries[i].writeTime);
        byName[entries[i].displayName] = i;
    }
    EXPECT_EQ(archive.entries()[byName[u8"程序/readonly.txt"]].attributes & attributeReadOnly, attributeReadOnly);
    EXPECT_TRUE(archive.entries()[byName[u8"程序/空文件夹/"]].folder);
    // In order, then backwards (each an earlier file: the stream starts
    // again), then the last alone (the data before it passed over).
    std::vector<std::size_t> order;
    // Folders hold no data, so only files are asked for.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].folder) order.push_back(i);
    std::vector<std::size_t> asked = order;
    // The list is followed by its own reverse, so the last file is asked for twice in a row and
    // then each earlier one in turn.
    asked.insert(asked.end(), order.rbegin(), order.rend());
    for (std::size_t i : asked) {
        SCOPED_TRACE(entries[i].displayName);
        std::string expected;
        for (const auto& [file, data] : payload.files)
            if (file == entries[i].displayName) expected = data;
        EXPECT_EQ(unpacked(archive, i), expected);
    }
    // This reader has decoded nothing yet, so readonly.txt is its very first request.
    SolidArchive fresh(solidArchiveOf(entries, scratch, GetParam()));
    EXPECT_EQ(unpacked(fresh, byName[u8"程序/readonly.txt"]), "kept as it is");
}

// Two writes of the same scanned entries to the same scratch path must give identical archives,
// with nothing varying between runs.
TEST_P(SolidRoundTrip, TheSameFilesGiveTheSameBytes) {
    const Payload payload = samplePayload("solid same bytes");
    const std::vector<PayloadEntry> entries = scan(payload);
    const ByteSet first = solidArchiveOf(entries, payload.folder.parent_path() / "Setup.exe", GetParam());
    const ByteSet second = solidArchiveOf(entries, payload.folder.parent_path() / "Setup.exe", GetParam());
    EXPECT_EQ(first.asStringView(), second.asStringView());
}

INSTANTIATE_TEST_SUITE_P(Filters, SolidRoundTrip, ::testing::Values(SolidFilter::Bcj2, SolidFilter::X86),
                         [](const ::testing::TestParamInfo<SolidFilter>& info) {
                             // The names become the instantiated tests' suffixes.
                             return info.param == SolidFilter::Bcj2 ? "Bcj2" : "X86";
                         });

// Three entries are expected: folders a and a/b and the empty file. Entry 2 must unpack to no
// bytes, not to the bracketed problem text.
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
    // The values sit on both sides of each length boundary. For example, 0x7F fits in one byte
    // while 0x80 needs two. The list runs up to the largest 64-bit value.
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
        // readNumber advances at past the bytes it read, so a correct read must leave at exactly
        // at the end.
        EXPECT_EQ(sevenzip::readNumber(at, bytes.data() + bytes.size()), value) << value;
        EXPECT_EQ(at, bytes.data() + bytes.size()) << value;
        at = bytes.data();
        // With the limit one byte short, every value, a one-byte one included, must be refused
        // rather than read past the limit.
        EXPECT_EQ(sevenzip::readNumber(at, bytes.data() + bytes.size() - 1), std::nullopt) << value;
    }
    // 0x80 takes the two-byte form: a first byte of 0x80 with no value bits, then 0x80 itself.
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
// The 32-bit little-endian field at offset 12 gives the header's distance past the signature
// header. The header is taken to run to the archive's end.
Layout layoutOf(const std::string& archive) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(archive.data());
    return {sevenzip::signatureHeaderSize + readLe32(p + 12), archive.size()};
}

// The header and the signature header's CRC-32 made right again, as a
// forger would.
void resealHeader(std::string& archive) {
    // CrcCalc needs the table built first. The header's CRC is stored at offset 28, inside the 20
    // bytes from offset 12 that the signature header's own CRC at offset 8 covers. That is why it
    // is written first.
    auto* p = reinterpret_cast<std::uint8_t*>(archive.data());
    const Layout l = layoutOf(archive);
    CrcGenerateTable();
    writeLe32(p + 28, CrcCalc(p + l.packedEnd, l.size - l.packedEnd));
    writeLe32(p + 8, CrcCalc(p + 12, 20));
}

// Replaces the first run of `from` in the header with `to` (the same length).
void replaceInHeader(std::string& archive, const std::vector<std::uint8_t>& from, const std::vector<std::uint8_t>& to) {
    // The search starts at packedEnd, so equal bytes inside the packed data are never touched. The
    // first match in the header is the one replaced.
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

// The archive taken apart: its packed streams and its header after the pack
// information, to be put together again with every size, offset and CRC-32
// made right, as a forger would.
struct Parts {
    std::vector<std::string> streams;  // in the order they lie
    std::string rest;
};

// The pack information at the header's start gives each stream's size. The streams lie back to
// back from the end of the signature header. rest is the header after the bytes that pack
// information took up.
Parts partsOf(const std::string& archive) {
    const Layout l = layoutOf(archive);
    const auto info = sevenzip::packedStreams(reinterpret_cast<const std::uint8_t*>(archive.data()) + l.packedEnd,
                                         l.size - l.packedEnd);
    EXPECT_TRUE(info);
    Parts parts;
    std::size_t at = sevenzip::signatureHeaderSize;
    for (std::uint64_t size : info->sizes) {
        parts.streams.push_back(archive.substr(at, static_cast<std::size_t>(size)));
        at += static_cast<std::size_t>(size);
    }
    parts.rest = archive.substr(l.packedEnd + info->headerBytes);
    return parts;
}

// Builds a fresh header start in this order: Header, MainStreamsInfo, PackInfo, pack position 0,
// the stream count, each size, then a CRC list marked all defined followed by one CRC-32 per
// stream, then End. It then appends the untouched rest and recomputes both header CRCs. Offsets 12
// and 20 get only their low 32 bits, and their upper halves stay zero from the zero-filled start.
std::string forged(const Parts& parts) {
    CrcGenerateTable();
    std::vector<std::uint8_t> header = {sevenzip::Header, sevenzip::MainStreamsInfo, sevenzip::PackInfo, 0};
    sevenzip::appendNumber(header, parts.streams.size());
    header.push_back(sevenzip::Size);
    for (const std::string& stream : parts.streams) sevenzip::appendNumber(header, stream.size());
    header.push_back(sevenzip::Crc);
    header.push_back(1);
    std::string archive(sevenzip::signatureHeaderSize, '\0');
    std::memcpy(archive.data(), sevenzip::signature, sizeof sevenzip::signature);
    archive[7] = sevenzip::versionMinor;
    for (const std::string& stream : parts.streams) {
        const std::uint32_t crc = CrcCalc(stream.data(), stream.size());
        for (int i = 0; i < 4; ++i) header.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
        archive += stream;
    }
    header.push_back(sevenzip::End);
    // The pointer is taken only after every stream is appended, since appending can move the
    // string's buffer.
    auto* p = reinterpret_cast<std::uint8_t*>(archive.data());
    writeLe32(p + 12, static_cast<std::uint32_t>(archive.size() - sevenzip::signatureHeaderSize));
    writeLe32(p + 20, static_cast<std::uint32_t>(header.size() + parts.rest.size()));
    archive.append(header.begin(), header.end());
    archive += parts.rest;
    resealHeader(archive);
    return archive;
}

// Where BCJ2's coders' unpacked sizes lie in the rest of the header: after
// their property, the JUMP, CALL and main streams' and the folder's, which
// `total` bytes of files fill.
struct Bcj2Sizes {
    std::size_t at = 0, end = 0;
    std::uint64_t jump = 0, call = 0, main = 0;
};
// The marker byte can also occur by chance, so a run counts only if its fourth number is the
// folder's total and the first three add up to it. For example, 400 + 600 + 7000 = 8000. at and
// end span all four numbers.
Bcj2Sizes bcj2Sizes(const std::string& rest, std::uint64_t total) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rest.data());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (bytes[i] != sevenzip::CodersUnpackSize) continue;
        const std::uint8_t* at = bytes + i + 1;
        std::optional<std::uint64_t> sizes[4];
        for (auto& size : sizes) size = sevenzip::readNumber(at, bytes + rest.size());
        if (sizes[3] == total && *sizes[0] + *sizes[1] + *sizes[2] == total)
            return {i + 1, static_cast<std::size_t>(at - bytes), *sizes[0], *sizes[1], *sizes[2]};
    }
    ADD_FAILURE() << "no BCJ2 sizes in the header";
    return {};
}

// The archive with BCJ2's sizes changed, everything else made right.
std::string withBcj2Sizes(const std::string& archive, std::int64_t jump, std::int64_t call, std::int64_t main,
                          std::int64_t total) {
    // 8000 is the damaged test's two files, 5000 + 3000 bytes.
    constexpr std::uint64_t payload = 8000;
    Parts parts = partsOf(archive);
    const Bcj2Sizes sizes = bcj2Sizes(parts.rest, payload);
    std::vector<std::uint8_t> numbers;
    // Each delta is added to the sound value. For example, (1, 0, -1, 0) moves one byte from main
    // to JUMP and keeps the sum at 8000.
    for (std::uint64_t v : {sizes.jump + jump, sizes.call + call, sizes.main + main, payload + total})
        sevenzip::appendNumber(numbers, v);
    parts.rest.replace(sizes.at, sizes.end - sizes.at, std::string(numbers.begin(), numbers.end()));
    return forged(parts);
}

// The packed streams in the order the header gives: for BCJ2 main, range
// coder, CALL, JUMP.
enum Stream { Main, RangeCoder, Calls, Jumps };

// A stream's start is the end of the signature header plus the sizes of the streams before it.
std::size_t streamStart(const std::string& archive, Stream stream) {
    const Parts parts = partsOf(archive);
    std::size_t at = sevenzip::signatureHeaderSize;
    for (int k = 0; k < stream; ++k) at += parts.streams[k].size();
    return at;
}

struct Damage {
    std::string what;
    SolidFilter filter;
    std::function<void(std::string&)> apply;
    // When this is false, the archive must pass both checks and fail only once an entry is
    // unpacked.
    bool foundBeforeDecoding;  // refused by the header's or the packed data's CRC-32, their places or sizes
};

class DamagedSolidArchive : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSolidArchive, IsRefused) {
    // Two files of known sizes, 5000 and 3000 bytes, whose calls and jumps
    // mostly land in their own file.
    const fs::path folder = freshFolder("solid damaged") / "payload";
    writeFile(folder / "a.bin", codeLike(5000, 7, 3000));
    writeFile(folder / "b.bin", codeLike(3000, 8, 2000));
    Findings findings;
    const std::vector<PayloadEntry> entries = scanPayloadFolder(folder, folder.parent_path() / "Setup.exe", findings);
    // The targets reach at most 3000 and 2000 bytes, so most calls and jumps land in their own
    // file.
    const ByteSet sound = solidArchiveOf(entries, folder.parent_path() / "Setup.exe", GetParam().filter);
    std::string bytes(sound.asStringView());
    if (GetParam().filter == SolidFilter::Bcj2) {
        const Parts parts = partsOf(bytes);
        ASSERT_EQ(parts.streams.size(), 4u);
        const Bcj2Sizes sizes = bcj2Sizes(parts.rest, 8000);
        // With under 100 bytes, cutting or flipping the middle of CALL or JUMP could miss the data
        // that is read.
        ASSERT_GT(sizes.call, 100u);  // the damage below hits real targets
        ASSERT_GT(sizes.jump, 100u);
    }
    GetParam().apply(bytes);
    SolidArchive archive(ByteSet::copyOf(bytes));
    // A case refused before decoding must fail here. A case found later must pass here, and then
    // at least one entry must unpack to the bracketed problem text.
    const bool passesChecks = archive.opened() && archive.checkPackedData();
    if (GetParam().foundBeforeDecoding) {
        EXPECT_FALSE(passesChecks);
    } else {
        ASSERT_TRUE(passesChecks) << archive.problem();
        bool allRead = true;
        for (std::size_t i = 0; i < archive.entries().size(); ++i) allRead = allRead && unpacked(archive, i)[0] != '<';
        EXPECT_FALSE(allRead);
    }
    // Whichever way the archive is refused, the reader must say why.
    EXPECT_FALSE(archive.problem().empty());
}

std::vector<Damage> damages() {
    std::vector<Damage> all;
    // Each of the shared cases is made once per filter, with the filter's name put in front of its
    // description.
    for (SolidFilter filter : {SolidFilter::Bcj2, SolidFilter::X86}) {
        const std::string name = filter == SolidFilter::Bcj2 ? "BCJ2 " : "x86 ";
        const std::vector<Damage> both = {
            {"cut in the signature header", filter, [](std::string& a) { a.resize(20); }, true},
            {"cut in the packed data", filter, [](std::string& a) { a.resize(layoutOf(a).packedEnd / 2); }, true},
            {"cut in the header", filter, [](std::string& a) { a.resize(layoutOf(a).packedEnd + 10); }, true},
            {"its last byte cut", filter, [](std::string& a) { a.pop_back(); }, true},
            {"a flipped byte in the packed data", filter, [](std::string& a) { a[sevenzip::signatureHeaderSize + 100] ^= 0x10; },
             true},
            {"a flipped byte in the header", filter, [](std::string& a) { a[a.size() - 20] ^= 0x01; }, true},
            {"a lying size, the header's CRC-32 left", filter,
             [](std::string& a) { replaceInHeader(a, number(5000), number(5001)); }, true},
            {"the packed size lying, the CRC-32s made right", filter,
             [](std::string& a) {
                 // The first stream's size is found in the header by its Size marker and lowered
                 // by one. The CRC-32s are then recomputed, so only the sizes and places no longer
                 // fit.
                 const std::size_t packed = partsOf(a).streams[0].size();
                 std::vector<std::uint8_t> from = {sevenzip::Size};
                 std::vector<std::uint8_t> to = {sevenzip::Size};
                 for (std::uint8_t b : number(packed)) from.push_back(b);
                 for (std::uint8_t b : number(packed - 1)) to.push_back(b);
                 replaceInHeader(a, from, to);
                 resealHeader(a);
             },
             true},
            {"a file's size lying, the CRC-32s made right", filter,
             [](std::string& a) {
                 // 5000 encodes as 93 88 and 5001 as 93 89, so the replacement keeps the length.
                 // The first such size after a Size marker is changed.
                 std::vector<std::uint8_t> from = {sevenzip::Size};
                 std::vector<std::uint8_t> to = {sevenzip::Size};
                 for (std::uint8_t b : number(5000)) from.push_back(b);
                 for (std::uint8_t b : number(5001)) to.push_back(b);
                 replaceInHeader(a, from, to);
                 resealHeader(a);
             },
             false},
            {"the main stream cut short, the rest made right", filter,
             [](std::string& a) {
                 // For x86, Main is the only packed stream. Losing 3 bytes with every size and
                 // CRC-32 recomputed leaves only decoding to notice the shortfall.
                 Parts parts = partsOf(a);
                 parts.streams[Main].resize(parts.streams[Main].size() - 3);
                 a = forged(parts);
             },
             false},
        };
        for (Damage d : both) {
            d.what = name + d.what;
            all.push_back(std::move(d));
        }
    }
    all.push_back({"x86 the unpacked size lying, the CRC-32s made right", SolidFilter::X86,
                   [](std::string& a) {
                       // In this header, the two coders' unpacked sizes follow the marker as 8000
                       // and 8000. Both become 8001, so the output claims one byte the data lacks.
                       std::vector<std::uint8_t> from = {sevenzip::CodersUnpackSize};
                       std::vector<std::uint8_t> to = {sevenzip::CodersUnpackSize};
                       for (int k = 0; k < 2; ++k) {
                           for (std::uint8_t b : number(8000)) from.push_back(b);
                           for (std::uint8_t b : number(8001)) to.push_back(b);
                       }
                       replaceInHeader(a, from, to);
                       resealHeader(a);
                   },
                   false});
    // LZMA2's output shorter than the filter's: its end comes first.
    all.push_back({"x86 LZMA2's unpacked size short of the filter's, the CRC-32s made right", SolidFilter::X86,
                   [](std::string& a) {
                       std::vector<std::uint8_t> from = {sevenzip::CodersUnpackSize};
                       std::vector<std::uint8_t> to = {sevenzip::CodersUnpackSize};
                       for (std::uint8_t b : number(8000)) from.push_back(b);
                       for (std::uint8_t b : number(7998)) to.push_back(b);
                       for (std::uint8_t b : number(8000)) {
                           from.push_back(b);
                           to.push_back(b);
                       }
                       replaceInHeader(a, from, to);
                       resealHeader(a);
                   },
                   false});
    // BCJ2's own streams, each cut or changed.
    const std::pair<Stream, const char*> streams[] = {
        {Main, "main"}, {RangeCoder, "range coder's"}, {Calls, "CALL"}, {Jumps, "JUMP"}};
    for (const auto& [stream, name] : streams) {
        const Stream s = stream;
        // Truncating the archive halfway through the stream leaves it shorter than its header
        // says.
        all.push_back({std::string("BCJ2 cut in the ") + name + " stream", SolidFilter::Bcj2,
                       [s](std::string& a) { a.resize(streamStart(a, s) + partsOf(a).streams[s].size() / 2); }, true});
    }
    for (const auto& [stream, name] : {streams[1], streams[2]}) {
        const Stream s = stream;
        // Only the range coder's and CALL streams are flipped here. The byte in the middle of each
        // is changed with the stored CRC-32 left as it was.
        all.push_back({std::string("BCJ2 a flipped byte in the ") + name + " stream", SolidFilter::Bcj2,
                       [s](std::string& a) { a[streamStart(a, s) + partsOf(a).streams[s].size() / 2] ^= 0x20; }, true});
        // forged recomputes each stream's CRC-32, so only decoding can meet the flipped byte.
        all.push_back({std::string("BCJ2 a flipped byte in the ") + name + " stream, the CRC-32s made right",
                       SolidFilter::Bcj2,
                       [s](std::string& a) {
                           Parts parts = partsOf(a);
                           parts.streams[s][parts.streams[s].size() / 2] ^= 0x20;
                           a = forged(parts);
                       },
                       false});
        // Halving the stream with every size recomputed leaves the decoder short of the bytes its
        // counts call for.
        all.push_back({std::string("BCJ2 the ") + name + " stream ending early, the rest made right", SolidFilter::Bcj2,
                       [s](std::string& a) {
                           Parts parts = partsOf(a);
                           parts.streams[s].resize(parts.streams[s].size() / 2);
                           a = forged(parts);
                       },
                       false});
        // Bytes past a stream's end are no part of any file, but the archive
        // does not end where its header says.
        all.push_back({std::string("BCJ2 a byte after the ") + name + " stream's end, the rest made right",
                       SolidFilter::Bcj2,
                       [s](std::string& a) {
                           // The extra zero byte makes the stream one longer, and forged records
                           // the new size.
                           Parts parts = partsOf(a);
                           parts.streams[s] += '\0';
                           a = forged(parts);
                       },
                       false});
    }
    // 8004 against parts adding up to 8000: the sizes contradict each other before any decoding
    // starts.
    all.push_back({"BCJ2 its unpacked size lying, the CRC-32s made right", SolidFilter::Bcj2,
                   [](std::string& a) { a = withBcj2Sizes(a, 0, 0, 0, 4); }, true});
    // The JUMP stream holds 4-byte targets, so a size of one more cannot be split into them, even
    // though main gives up that byte and the sum holds.
    all.push_back({"BCJ2 the JUMP stream's size no multiple of 4, the sizes adding up", SolidFilter::Bcj2,
                   [](std::string& a) { a = withBcj2Sizes(a, 1, 0, -1, 0); }, true});
    // Four bytes move from main to CALL, so CALL's size claims one more target than its data
    // holds.
    all.push_back({"BCJ2 the CALL stream claiming more than it holds, the sizes adding up", SolidFilter::Bcj2,
                   [](std::string& a) { a = withBcj2Sizes(a, 0, 4, -4, 0); }, false});
    // Four bytes move from JUMP to main, so main claims four bytes beyond what it holds.
    all.push_back({"BCJ2 the main stream claiming more than it holds, the sizes adding up", SolidFilter::Bcj2,
                   [](std::string& a) { a = withBcj2Sizes(a, -4, 0, 4, 0); }, false});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedSolidArchive, ::testing::ValuesIn(damages()),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             // Any character other than a letter or a digit becomes an underscore.
                             // For example, "BCJ2 cut in the main stream" becomes
                             // BCJ2_cut_in_the_main_stream.
                             std::string name;
                             for (char c : info.param.what)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
}  // namespace onesetup
