// The ZIP archive the packer writes: what minizip reads back from it, the
// attributes and times the installer will derive, and the same bytes for the
// same files.
#include <gtest/gtest.h>

#include <random>

#include "archive/zip_metadata.h"
#include "packer/payload/archive_builder.h"
#include "packer/payload/archive_reader.h"
#include "packer/host/file_io.h"
#include "packer/tests/test_fixtures.h"
#include "packer/host/text_encoding.h"
#include "packer/payload/zip_times.h"

namespace onesetup {
namespace {

namespace fs = std::filesystem;
using test::freshFolder;
using test::u8path;
using test::writeFile;

// A Mersenne Twister seeded with `seed` fills the string, so the same size and seed always give
// the same bytes. Random bytes barely compress, which is why entries built from them are expected
// to be stored.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

std::string text(std::size_t lines) {
    std::string t;
    for (std::size_t i = 0; i < lines; ++i) t += "line " + std::to_string(i) + u8" 第行\r\n";
    return t;
}

// One entry as the tests expect it, or as `readBack` found it. `attributes` and `method` are
// compared against the values the archive reader reports.
struct Expected {
    std::string name;  // UTF-8
    std::string data;
    std::uint32_t attributes;
    std::uint16_t method;
};

// Scans the payload folder and writes the archive with the given thread count, level and
// whole-file limit, then returns the archive's bytes from disk. Any finding from the scan fails
// the calling test, because every payload built here is meant to be clean. When no limit is
// passed, `wholeFileLimit` defaults to what a default `CompressionOptions` holds.
ByteSet packFolder(const fs::path& payload, const fs::path& zip, unsigned threads, int level = 9,
                   std::uint64_t wholeFileLimit = CompressionOptions().wholeFileLimit) {
    Findings findings;
    const std::vector<PayloadEntry> entries = scanPayloadFolder(payload, fs::path(), findings);
    for (const Finding& f : findings.all()) ADD_FAILURE() << f.message;
    Progress quiet(Progress::Style::Quiet);
    CompressionOptions options;
    options.threads = threads;
    options.level = level;
    options.wholeFileLimit = wholeFileLimit;
    writeFolderArchive(entries, zip, options, quiet);
    return readWholeFile(zip);
}

// Every entry's name, method and data as minizip reads them back.
std::vector<Expected> readBack(const ByteSet& zip) {
    std::vector<Expected> entries;
    ArchiveReader reader(zip);
    EXPECT_TRUE(reader.opened());
    while (const std::optional<ArchiveEntryInfo> entry = reader.next()) {
        // `data` starts empty and grows with each chunk the reader hands to the callback. Names
        // come back in GBK and are turned into UTF-8 for comparison.
        Expected e{gbkToUtf8(entry->name), "", entry->attributes, entry->method};
        EXPECT_TRUE(reader.readData([&e](const std::uint8_t* p, std::size_t n) {
            e.data.append(reinterpret_cast<const char*>(p), n);
        })) << reader.problem();
        entries.push_back(e);
    }
    EXPECT_EQ(reader.problem(), "");
    return entries;
}

TEST(PackerArchive, ReadsBackAsTheInstallerWillSeeIt) {
    const fs::path folder = freshFolder("archive-read-back");
    const fs::path payload = folder / "payload";
    const std::int64_t when = 1577880001;  // 2020-01-01 12:00:01 UTC: an odd second
    // Listed in the order the archive must hold them, which here is ascending by the UTF-8 bytes
    // of the names, with each folder ahead of its contents. Each kind of entry expects its own
    // attribute value: the dot-named file, folders, ordinary files and the read-only file.
    const std::vector<Expected> expected = {
        {".settings", "hidden", 0x82, zipStored},
        {"Sample/", "", 0x90, zipStored},
        {"Sample/Sample.exe", randomBytes(70000, 1), 0x80, zipStored},  // does not shrink: stored
        {"Sample/empty.txt", "", 0x80, zipStored},
        {"Sample/locked.txt", text(50), 0x81, zipDeflated},
        {"Sample/logs/", "", 0x90, zipStored},
        {u8"Sample/数据/", "", 0x90, zipStored},
        {u8"Sample/数据/说明.txt", text(2000), 0x80, zipDeflated},
    };
    for (const Expected& e : expected) {
        const fs::path path = payload / u8path(e.name);
        // A trailing "/" marks a folder entry, so only those names become directories; every other
        // name becomes a file with its data.
        if (e.name.back() == '/') {
            fs::create_directories(path);
        } else {
            writeFile(path, e.data);
        }
    }
    fs::permissions(payload / "Sample" / "locked.txt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Times are set only after every file exists, because creating files inside a folder updates
    // that folder's own write time.
    for (const Expected& e : expected) ASSERT_TRUE(setWriteTime(payload / u8path(e.name), when));

    ArchiveReader reader(packFolder(payload, folder / "a.zip", 2));
    ASSERT_TRUE(reader.opened());
    // `i` pairs each entry with `expected` by position. The assertion ahead of indexing stops an
    // archive with extra entries from reading past the end.
    std::size_t i = 0;
    while (const std::optional<ArchiveEntryInfo> entry = reader.next()) {
        ASSERT_LT(i, expected.size());
        const Expected& e = expected[i++];
        EXPECT_EQ(gbkToUtf8(entry->name), e.name);
        EXPECT_EQ(entry->attributes, e.attributes) << e.name;
        EXPECT_EQ(entry->method, e.method) << e.name;
        EXPECT_EQ(entry->writeTime, when) << e.name;  // the exact second, from the "UT" block
        std::string data;
        ASSERT_TRUE(reader.readData([&data](const std::uint8_t* p, std::size_t n) {
            data.append(reinterpret_cast<const char*>(p), n);
        })) << reader.problem();
        EXPECT_EQ(data, e.data) << e.name;
    }
    EXPECT_EQ(i, expected.size());
    EXPECT_EQ(reader.problem(), "");
    fs::permissions(payload / "Sample" / "locked.txt", fs::perms::owner_write, fs::perm_options::add);
}

// Forty files are spread over four folders, and every third one is random bytes, so the archive
// mixes stored and deflated entries. Packing with one thread and with eight must give identical
// bytes.
TEST(PackerArchive, SameFilesGiveTheSameBytesWhateverTheCores) {
    const fs::path folder = freshFolder("archive-same-bytes");
    const fs::path payload = folder / "payload";
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + (i % 3 == 0 ? ".bin" : ".txt");
        writeFile(payload / ("d" + std::to_string(i % 4)) / name, i % 3 == 0 ? randomBytes(50000, i) : text(3000 + i));
        setWriteTime(payload / ("d" + std::to_string(i % 4)) / name, 1600000000 + i);
    }
    // The folders' times are set after their files are written, for the same reason as in the test
    // above.
    for (int d = 0; d < 4; ++d) setWriteTime(payload / ("d" + std::to_string(d)), 1600000000);

    const ByteSet one = packFolder(payload, folder / "one.zip", 1);
    const ByteSet many = packFolder(payload, folder / "many.zip", 8);
    ASSERT_GT(one.size(), 0u);
    EXPECT_TRUE(bytesEqual(one, many));

    // Times are the files' own: changing one changes the archive.
    setWriteTime(payload / "d1" / "f1.txt", 1700000000);
    EXPECT_FALSE(bytesEqual(one, packFolder(payload, folder / "later.zip", 1)));
}

// Files above the whole-file limit go through zlib in chunks and wait in a
// temporary file: they read back the same, the one that does not shrink is
// stored, the bytes do not depend on the cores, and no temporary file stays.
TEST(PackerArchive, LargeFilesAreDeflatedInChunks) {
    const fs::path folder = freshFolder("archive-large");
    const fs::path payload = folder / "payload";
    const std::vector<Expected> expected = {
        {"big.txt", text(200000), 0x80, zipDeflated},             // about 4 MB: several chunks
        {"noise.bin", randomBytes(3000000, 7), 0x80, zipStored},  // does not shrink
        {"small.txt", text(100), 0x80, zipDeflated},              // below the limit: whole
        {"tiny.txt", "x", 0x80, zipStored},
    };
    for (const Expected& e : expected) {
        writeFile(payload / e.name, e.data);
        setWriteTime(payload / e.name, 1600000000);
    }
    // With a limit of 100000, big.txt (about 4 MB) and noise.bin (3 MB) take the chunked path.
    // small.txt is about 1.6 KB (100 lines of roughly 16 bytes), so it is compressed whole.
    // tiny.txt is one byte and cannot shrink, so it is stored.
    const std::uint64_t limit = 100000;
    const ByteSet one = packFolder(payload, folder / "one.zip", 1, 9, limit);
    const std::vector<Expected> got = readBack(one);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].method, expected[i].method) << expected[i].name;
        // Comparing with == inside `EXPECT_TRUE` means a mismatch prints only the entry's name,
        // not megabytes of contents.
        EXPECT_TRUE(got[i].data == expected[i].data) << expected[i].name;
    }
    // The same files packed with four threads must match the one-thread archive byte for byte.
    EXPECT_TRUE(bytesEqual(one, packFolder(payload, folder / "many.zip", 4, 9, limit)));
    // The scan looks at the test's whole folder, where the archives are written, for any leftover
    // ".tmp" file.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << "temporary file left behind: " << entry.path();
    }
}

TEST(PackerArchive, LevelZeroStoresEverything) {
    const fs::path folder = freshFolder("archive-level-zero");
    writeFile(folder / "payload" / "a.txt", text(100));
    // Level 0 is passed as the fourth argument, so nothing is deflated even though the text would
    // shrink.
    ArchiveReader reader(packFolder(folder / "payload", folder / "a.zip", 1, 0));
    const std::optional<ArchiveEntryInfo> entry = reader.next();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->method, zipStored);
    // A stored entry's compressed size equals its size.
    EXPECT_EQ(entry->compressedSize, entry->size);
}

TEST(PackerZipTimes, DosTimesAreUtcInTwoSecondSteps) {
    const struct {
        std::int64_t seconds;
        std::int64_t dosAsUnix;
        const char* iso;
    } cases[] = {
        {1577880000, 1577880000, "2020-01-01T12:00:00Z"},
        {1577880001, 1577880000, "2020-01-01T12:00:01Z"},  // 2-second steps
        {1709251198, 1709251198, "2024-02-29T23:59:58Z"},  // a leap day
        {0, 315532800, "1970-01-01T00:00:00Z"},            // before 1980: the earliest DOS time
        {5000000000, 4354819198, "2128-06-11T08:53:20Z"},  // after 2107: the latest
        {-86400, 315532800, "1969-12-31T00:00:00Z"},
    };
    for (const auto& c : cases) {
        // Each time goes into DOS form and back, then is compared with what DOS can hold: rounded
        // down to an even second and clamped to the DOS range. The same seconds must also print as
        // the given ISO UTC text.
        EXPECT_EQ(unixFromDosDateTime(dosDateTimeFromUnix(c.seconds)), c.dosAsUnix) << c.seconds;
        EXPECT_EQ(isoUtc(c.seconds), c.iso);
    }
    // Dates and times DOS cannot hold stand for 1980-01-01, as in the installer.
    EXPECT_EQ(unixFromDosDateTime(0x00000000), 315532800);                          // month 0
    // The date sits in the high 16 bits: year offset 40 (2020) in bits 25 and up, month 2 from bit
    // 21, day 30 from bit 16. No such day exists, so the result is the 1980 fallback.
    EXPECT_EQ(unixFromDosDateTime((40u << 25 | 2u << 21 | 30u << 16)), 315532800);  // 30 February
    // A Windows FILETIME made from whole seconds must come back as the same seconds.
    EXPECT_EQ(unixFromFileTime(fileTimeFromUnixSeconds(1577880000)), 1577880000);
}

// --mtime and SOURCE_DATE_EPOCH: seconds, a date or a UTC time; anything
// else is no time.
TEST(PackerZipTimes, TimesThePublisherGives) {
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"1714564800", 1714564800},   {"@1714564800", 1714564800},           {"0", 0},
        {"2024-05-01", 1714521600},   {"2024-05-01T12:00:00Z", 1714564800},  {"2024-02-29T23:59:59Z", 1709251199},
        {"2024-02-30", std::nullopt}, {"2024-05-01T12:00:00", std::nullopt}, {"2024-05-01 12:00:00Z", std::nullopt},
        {"-5", std::nullopt},         {"1714564800s", std::nullopt},         {"", std::nullopt},
        {"yesterday", std::nullopt},  {"2024-13-01", std::nullopt},          {"1969-12-31", std::nullopt},
    };
    // The accepted forms are bare seconds, seconds after "@", a date, or a date and time ending in
    // "Z". For example, "2024-05-01" is 1714521600, midnight UTC, and 12 hours more (43200 s)
    // gives 1714564800. A space in place of "T", a missing "Z", a sign, a suffix, an empty text,
    // an impossible day or month, and any day before 1970 all give `nullopt`.
    for (const auto& c : cases) EXPECT_EQ(parseTime(c.text), c.seconds) << c.text;
}

TEST(PackerArchiveReader, DamagedArchivesAreReportedNotTrusted) {
    const fs::path folder = freshFolder("archive-damaged");
    writeFile(folder / "payload" / "a.txt", text(500));
    writeFile(folder / "payload" / "b.txt", text(10));
    // a.txt is large enough to be deflated, and b.txt gives the archive a second entry after it.
    const std::string good = std::string(packFolder(folder / "payload", folder / "a.zip", 1).asStringView());

    // An end record is at least 22 bytes, so cutting 30 bytes leaves none that can be found, and
    // the reader must refuse to open the archive.
    EXPECT_FALSE(ArchiveReader(test::bytesOf(good.substr(0, good.size() - 30))).opened());  // end record cut off
    EXPECT_FALSE(ArchiveReader(test::bytesOf("not an archive at all")).opened());

    std::string flipped = good;
    flipped[200] = static_cast<char>(flipped[200] ^ 0x55);  // inside a.txt's deflate data
    ArchiveReader reader(test::bytesOf(flipped));
    // The headers are still intact, so the first entry is listed. Only reading its data fails, and
    // the problem text names it as entry 1.
    ASSERT_TRUE(reader.next());
    EXPECT_FALSE(reader.readData([](const std::uint8_t*, std::size_t) {}));
    EXPECT_NE(reader.problem().find("entry 1"), std::string::npos) << reader.problem();
}

}  // namespace
}  // namespace onesetup
