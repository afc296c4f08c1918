// The entry reader and writer on real archives and real files under Windows.
#include "archive/zip_reader.h"

#include <gtest/gtest.h>

#include "archive/tests/zip_builder.h"
#include "tests/support/test_files.h"

namespace onesetup {
namespace {

using namespace testing;

// Each test gets its own TempFolder, and open writes the archive built from the given entries to
// test.zip inside it, so no two tests share an archive file.
class ZipReaderTest : public ::testing::Test {
protected:
    // Writes the archive into the test's folder and opens it.
    ZipReader open(const std::vector<TestEntry>& entries) {
        writeFile(archivePath, buildZip(entries));
        ZipReader reader;
        // EXPECT rather than ASSERT because ASSERT_* cannot be used in a function that returns a
        // value; a failed open hands back the reset reader.
        EXPECT_EQ(openArchive(archivePath.c_str(), reader), ReaderOk);
        return reader;
    }

    TempFolder folder;
    // Declared after folder so that folder is built first, since this path is derived from it.
    const std::string archivePath = folder / "test.zip";
};

TEST_F(ZipReaderTest, ReadsTheRecordOfAnEntry) {
    TestEntry entry = fileEntry("目录/说明.txt", sampleText(5000));
    // 0x21 holds the DOS archive and read-only bits with an empty upper half, so there is no Unix
    // owner-write bit either.
    entry.externalAttributes = 0x21;
    ZipReader reader = open({folderEntry("目录/"), entry});
    EXPECT_EQ(reader.entryCount, 2);
    EXPECT_EQ(reader.baseFolder, GbkText((currentFolder() + "\\").c_str()));

    ArchiveEntry record;
    ASSERT_EQ(readEntry(reader, 1, record), ReaderOk);
    EXPECT_EQ(record.index, 1);
    EXPECT_EQ(record.name, GbkText("目录/说明.txt"));
    // Traced through attributesFromExternal: normal 0x80, plus archive 0x20, plus read-only 0x01
    // from the DOS bit and the missing owner-write bit, gives 0xA1.
    EXPECT_EQ(record.attributes, 0xA1u);
    EXPECT_EQ(record.uncompressedSize, 5000u);
    EXPECT_EQ(record.compressedSize, deflateRaw(entry.data).size());
    EXPECT_EQ(record.writeTime, fileTime2020NewYearNoon);  // MS-DOS time taken as UTC
    EXPECT_EQ(record.accessTime, fileTime2020NewYearNoon);
    EXPECT_EQ(record.creationTime, fileTime2020NewYearNoon);

    // Backward: the walk restarts from the first entry.
    ASSERT_EQ(readEntry(reader, 0, record), ReaderOk);
    // Index 0 lies below the reader's position 1, so positionAt goes back with unzGoToFirstFile
    // instead of stepping forward.
    EXPECT_EQ(record.name, GbkText("目录/"));
    // 0x90 is normal plus directory with no read-only bit, so the folder entry carries a folder
    // bit and the owner-write bit and no DOS read-only bit.
    EXPECT_EQ(record.attributes, 0x90u);
}

TEST_F(ZipReaderTest, ExtendedTimestampReplacesTheTimesItCarries) {
    TestEntry entry = fileEntry("a.txt", "a");
    // Flag 1 sets only bit 0, the write time, here one hour after the Unix seconds the test
    // expects for the MS-DOS time.
    entry.localExtra = extendedTimestamp(1, {1577880000 + 3600});
    ZipReader reader = open({entry});
    ArchiveEntry record;
    ASSERT_EQ(readEntry(reader, 0, record), ReaderOk);
    EXPECT_EQ(record.writeTime, fileTime2020NewYearNoon + 3600ull * 10000000);
    // Bits 1 and 2 are clear, so access and creation keep the MS-DOS time.
    EXPECT_EQ(record.accessTime, fileTime2020NewYearNoon);
    EXPECT_EQ(record.creationTime, fileTime2020NewYearNoon);
}

TEST_F(ZipReaderTest, UnconvertibleDosTimeGivesTheDosEpoch) {
    TestEntry entry = fileEntry("a.txt", "a");
    entry.dosDateTime = 0x50006000;  // month 0, day 0
    ZipReader reader = open({entry});
    ArchiveEntry record;
    ASSERT_EQ(readEntry(reader, 0, record), ReaderOk);
    EXPECT_EQ(record.writeTime, dosEpochFileTime);
}

TEST_F(ZipReaderTest, RefusesBadIndexesAndClosedReaders) {
    ZipReader reader = open({fileEntry("a.txt", "a"), fileEntry("b.txt", "b")});
    ArchiveEntry record;
    // With two entries only 0 and 1 are valid; isOpenIndex rejects 2 and -1 before the library is
    // touched.
    EXPECT_EQ(readEntry(reader, 2, record), ReaderBadArgument);
    EXPECT_EQ(readEntry(reader, -1, record), ReaderBadArgument);
    EXPECT_EQ(writeEntry(reader, 2, (folder / "x").c_str()), ReaderBadArgument);
    EXPECT_EQ(closeArchive(reader), ReaderOk);
    // closeArchive resets the reader, and its null archive makes every index a bad argument.
    EXPECT_EQ(readEntry(reader, 0, record), ReaderBadArgument);
    EXPECT_EQ(writeEntry(reader, 0, (folder / "x").c_str()), ReaderBadArgument);
    // The argument checks come before any file is created, so neither refused write leaves x
    // behind.
    EXPECT_FALSE(exists(folder / "x"));
}

struct BadRecordCase {
    const char* what;
    TestEntry entry;
    ReaderResult result;
};

class UnreadableRecord : public ZipReaderTest, public ::testing::WithParamInterface<BadRecordCase> {};

TEST_P(UnreadableRecord, FailsWithItsCode) {
    ZipReader reader = open({fileEntry("first.txt", "1"), GetParam().entry});
    ArchiveEntry record;
    // The case's label goes into the failure message so a failing instantiation names its case.
    EXPECT_EQ(readEntry(reader, 1, record), GetParam().result) << GetParam().what;
    // The failure does not pass off the previous record as this one.
    ASSERT_EQ(readEntry(reader, 0, record), ReaderOk);
    EXPECT_EQ(record.name, GbkText("first.txt"));
}

// readEntry accepts only methods 0 and 8; any other is refused as ReaderCorrupt before the local
// header is opened.
TestEntry withMethod(std::uint16_t method) {
    TestEntry entry = fileEntry("x.bin", "data");
    entry.method = method;
    return entry;
}

// A broken local signature makes unzOpenCurrentFile2 fail inside checkLocalHeader, which reports
// ReaderCorrupt.
TestEntry withBrokenSignature() {
    TestEntry entry = fileEntry("x.bin", "data");
    entry.breakLocalSignature = true;
    return entry;
}

// The 260-byte name meets size_filename >= nameBufferSize (260, room for 259 bytes and a zero), so
// it is refused as ReaderNoFile rather than cut short.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableRecord,
    ::testing::Values(BadRecordCase{"compression method 12", withMethod(12), ReaderCorrupt},
                      BadRecordCase{"compression method 1", withMethod(1), ReaderCorrupt},
                      BadRecordCase{"local header signature broken", withBrokenSignature(), ReaderCorrupt},
                      BadRecordCase{"name of 260 bytes", fileEntry(std::string(260, 'n'), "x"), ReaderNoFile}));

TEST_F(ZipReaderTest, NameOf259BytesIsRead) {
    ZipReader reader = open({fileEntry(std::string(259, 'n'), "x")});
    ArchiveEntry record;
    ASSERT_EQ(readEntry(reader, 0, record), ReaderOk);
    EXPECT_EQ(record.name.size(), 259);
}

TEST_F(ZipReaderTest, OpenFailsForMissingAndDamagedArchives) {
    ZipReader reader;
    // CreateFileW fails on the missing file before the library is involved, giving ReaderNoFile.
    EXPECT_EQ(openArchive((folder / "missing.zip").c_str(), reader), ReaderNoFile);
    writeFile(archivePath, "PK\x03\x04 not really an archive, no central directory");
    // A local signature alone is not an archive: unzOpen2_64 finds no central directory and fails,
    // giving ReaderCorrupt.
    EXPECT_EQ(openArchive(archivePath.c_str(), reader), ReaderCorrupt);
    // openArchive resets the reader first and moves the opened one in only on success, so the
    // failed attempt leaves no archive.
    EXPECT_FALSE(reader.archive);
    EXPECT_TRUE(DeleteFileA(archivePath.c_str()));  // the failed open left the file closed
}

TEST_F(ZipReaderTest, ArchiveIsSharedForReadingOnlyUntilClosed) {
    ZipReader reader = open({fileEntry("a.txt", "a")});
    // The reader shares its handle for reading only, so an open for writing is refused while the
    // archive is open.
    const HANDLE writer = CreateFileA(archivePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    // A second reading open is allowed, since it in turn shares reading with the reader's handle.
    const HANDLE otherReader =
        CreateFileA(archivePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(otherReader, INVALID_HANDLE_VALUE);
    CloseHandle(otherReader);
    closeArchive(reader);
    // After closeArchive the library's close has closed the handle, so the file can be deleted.
    EXPECT_TRUE(DeleteFileA(archivePath.c_str()));
}

TEST_F(ZipReaderTest, WritesDataAttributesAndTimes) {
    const std::string big = sampleText(100000);  // several 16 KiB chunks
    TestEntry readOnly = fileEntry("ro.txt", "read-only");
    readOnly.externalAttributes = 0x21;
    TestEntry stamped = fileEntry("stamped.txt", "stamped");
    stamped.localExtra = extendedTimestamp(1, {1577880000 + 60});
    ZipReader reader = open({fileEntry("big.txt", big), readOnly, fileEntry("empty.txt", ""), stamped});

    // Times first: reading a file moves its access time.
    ASSERT_EQ(writeEntry(reader, 0, (folder / "big.txt").c_str()), ReaderOk);
    const FileTimes times = fileTimesOf(folder / "big.txt");
    EXPECT_EQ(times.write, fileTime2020NewYearNoon);
    // setEntryTimes runs on the open handle after the last write and nothing has read the file
    // since, so the access time is exactly the entry's.
    EXPECT_EQ(times.access, fileTime2020NewYearNoon);
    EXPECT_EQ(times.creation, fileTime2020NewYearNoon);
    EXPECT_EQ(readFile(folder / "big.txt"), big);

    ASSERT_EQ(writeEntry(reader, 1, (folder / "ro.txt").c_str()), ReaderOk);
    EXPECT_EQ(readFile(folder / "ro.txt"), "read-only");
    // The read-only bit comes from the attributes given to CreateFileW; the handle created with it
    // can still write the data.
    EXPECT_TRUE(attributesOf(folder / "ro.txt") & FILE_ATTRIBUTE_READONLY);

    // An empty entry: the first read returns 0, copied stays 0 and matches the listed size, so the
    // times are still set.
    ASSERT_EQ(writeEntry(reader, 2, (folder / "empty.txt").c_str()), ReaderOk);
    EXPECT_EQ(fileTimesOf(folder / "empty.txt").write, fileTime2020NewYearNoon);
    EXPECT_EQ(fileTimesOf(folder / "empty.txt").access, fileTime2020NewYearNoon);
    EXPECT_EQ(readFile(folder / "empty.txt"), "");

    ASSERT_EQ(writeEntry(reader, 3, (folder / "stamped.txt").c_str()), ReaderOk);
    // Flag 1 carries only the write time, 60 seconds later, that is 60 × 10,000,000 ticks; the
    // access time keeps the MS-DOS time.
    EXPECT_EQ(fileTimesOf(folder / "stamped.txt").write, fileTime2020NewYearNoon + 60ull * 10000000);
    EXPECT_EQ(fileTimesOf(folder / "stamped.txt").access, fileTime2020NewYearNoon);
}

TEST_F(ZipReaderTest, AttributesAfterCopyReplaceTheEntrysAndKeepTheTimes) {
    TestEntry readOnly = fileEntry("ro.txt", "read-only");
    readOnly.externalAttributes = 0x23;  // read-only, hidden, archive
    TestEntry stamped = fileEntry("stamped.txt", "stamped");
    stamped.localExtra = extendedTimestamp(1, {1577880000 + 60});
    ZipReader reader = open({readOnly, stamped});

    // attributesAfterCopy goes into FILE_BASIC_INFO with the times, replacing the read-only and
    // hidden bits the file was created with.
    ASSERT_EQ(writeEntry(reader, 0, (folder / "ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL), ReaderOk);
    EXPECT_EQ(readFile(folder / "ro.txt"), "read-only");
    EXPECT_EQ(attributesOf(folder / "ro.txt") & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
    EXPECT_EQ(fileTimesOf(folder / "ro.txt").write, fileTime2020NewYearNoon);

    ASSERT_EQ(writeEntry(reader, 1, (folder / "stamped.txt").c_str(), FILE_ATTRIBUTE_READONLY), ReaderOk);
    EXPECT_TRUE(attributesOf(folder / "stamped.txt") & FILE_ATTRIBUTE_READONLY);
    // Attributes and times are set in one call, so the new attributes keep the extended-timestamp
    // write time.
    EXPECT_EQ(fileTimesOf(folder / "stamped.txt").write, fileTime2020NewYearNoon + 60ull * 10000000);
    EXPECT_EQ(fileTimesOf(folder / "stamped.txt").access, fileTime2020NewYearNoon);
    SetFileAttributesA((folder / "stamped.txt").c_str(), FILE_ATTRIBUTE_NORMAL);  // so the folder can go
}

TEST_F(ZipReaderTest, ReplacesAnExistingFile) {
    writeFile(folder / "a.txt", std::string(50000, 'x'));
    // Called without an ExistingTarget, writeEntry truncates the old 50000-byte file and leaves
    // only the three new bytes.
    ZipReader reader = open({fileEntry("a.txt", "new")});
    ASSERT_EQ(writeEntry(reader, 0, (folder / "a.txt").c_str()), ReaderOk);
    EXPECT_EQ(readFile(folder / "a.txt"), "new");
}

TEST_F(ZipReaderTest, AbsoluteTargetNeedsItsFolder) {
    ZipReader reader = open({fileEntry("f.txt", "f")});
    // An absolute target is not relative, so createRelativeFolders makes nothing and CreateFileW
    // fails on the missing sub folder.
    EXPECT_EQ(writeEntry(reader, 0, (folder / "sub\\f.txt").c_str()), ReaderNoFile);
    EXPECT_FALSE(exists(folder / "sub"));
}

TEST_F(ZipReaderTest, RelativeTargetGetsItsFoldersUnderTheBaseFolder) {
    ZipReader reader = open({fileEntry("f.txt", "f")});
    const std::string outer = uniqueName("relative-out");
    // A relative target: its folder part, mixed slashes turned to backslashes, is created under
    // baseFolder before the file.
    ASSERT_EQ(writeEntry(reader, 0, (outer + "\\sub/deeper\\f.txt").c_str()), ReaderOk);
    EXPECT_EQ(readFile(currentFolder() + "\\" + outer + "\\sub\\deeper\\f.txt"), "f");
    // The output lies under the current folder rather than the test's folder, so the test removes
    // it itself.
    removeTree(currentFolder() + "\\" + outer);
}

TEST_F(ZipReaderTest, TargetOf260BytesIsRefused) {
    ZipReader reader = open({fileEntry("f.txt", "f")});
    const std::string name(259 - folder.path().size(), 'n');  // folder + "\" + name = 260 bytes
    // The length check comes before any folder or file is made.
    EXPECT_EQ(writeEntry(reader, 0, (folder / name).c_str()), ReaderNoFile);
    EXPECT_FALSE(exists(folder / name));
}

// Data that does not come out as archived: the partly written file stays,
// with the entry's attributes and without its times.
struct DamagedDataCase {
    const char* what;
    TestEntry entry;
};

class DamagedData : public ZipReaderTest, public ::testing::WithParamInterface<DamagedDataCase> {};

// copyEntryData fails, so setEntryTimes is skipped: the file keeps a write time from the copy but
// has the read-only bit from its creation.
TEST_P(DamagedData, IsAWriteFailure) {
    ZipReader reader = open({GetParam().entry});
    EXPECT_EQ(writeEntry(reader, 0, (folder / "out.bin").c_str()), ReaderWriteFailed) << GetParam().what;
    ASSERT_TRUE(exists(folder / "out.bin"));
    EXPECT_NE(fileTimesOf(folder / "out.bin").write, fileTime2020NewYearNoon);
    EXPECT_TRUE(attributesOf(folder / "out.bin") & FILE_ATTRIBUTE_READONLY);
}

// The DOS read-only bit lets the test see that the creation attributes were applied even though
// the data failed.
TestEntry damaged(TestEntry entry) {
    entry.externalAttributes = 0x21;
    return entry;
}

// The data is whole but the listed CRC-32 is wrong; unzCloseCurrentFile reports the mismatch,
// which copyEntryData turns into ERROR_INVALID_DATA.
TestEntry wrongCrc(std::uint16_t method) {
    TestEntry entry = fileEntry("x", sampleText(40000));
    entry.method = method;
    entry.crc = 0x12345678;
    return damaged(entry);
}

TestEntry truncatedDeflate() {
    TestEntry entry = fileEntry("x", sampleText(200000));
    const std::string compressed = deflateRaw(entry.data);
    // Keeping half the compressed bytes makes the inflated data end short of the archived size or
    // the read fail.
    entry.storedBytes = compressed.substr(0, compressed.size() / 2);
    return damaged(entry);
}

TestEntry garbledDeflate() {
    TestEntry entry = fileEntry("x", sampleText(200000));
    std::string compressed = deflateRaw(entry.data);
    // 64 bytes of 0xFF a third of the way in make inflating fail or give data whose length or
    // CRC-32 differs.
    for (std::size_t i = compressed.size() / 3; i < compressed.size() / 3 + 64; ++i) compressed[i] = '\xff';
    entry.storedBytes = compressed;
    return damaged(entry);
}

TestEntry storedShorterThanListed() {
    TestEntry entry = fileEntry("x", "0123456789");
    entry.method = 0;
    // Five bytes stand where the entry's data has ten, so the copy cannot come out at the archived
    // size and CRC-32.
    entry.storedBytes = "01234";
    return damaged(entry);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedData,
                         ::testing::Values(DamagedDataCase{"deflated, CRC-32 differs", wrongCrc(8)},
                                           DamagedDataCase{"stored, CRC-32 differs", wrongCrc(0)},
                                           DamagedDataCase{"deflate stream cut in half", truncatedDeflate()},
                                           DamagedDataCase{"deflate stream garbled", garbledDeflate()},
                                           DamagedDataCase{"stored data shorter than listed",
                                                           storedShorterThanListed()}));

TEST_F(ZipReaderTest, EncryptedEntryIsNotWritten) {
    TestEntry entry = fileEntry("secret.txt", "secret");
    // Flag bit 0 marks the entry encrypted; writeEntry returns ReaderWriteFailed before creating
    // the target.
    entry.flags = 1;
    ZipReader reader = open({entry});
    EXPECT_EQ(writeEntry(reader, 0, (folder / "secret.txt").c_str()), ReaderWriteFailed);
    EXPECT_FALSE(exists(folder / "secret.txt"));
}

}  // namespace
}  // namespace onesetup
