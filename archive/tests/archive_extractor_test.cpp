// The ArchiveExtractor component under Windows: events, results, the files
// and folders it leaves, on small archives made by the tests.
#include "archive/archive_extractor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "archive/tests/zip_builder.h"
#include "tests/support/test_files.h"

namespace onesetup {
namespace {

using namespace testing;
using Events = std::vector<std::int32_t>;

// One component with a handler that records every event and gives the answer
// the test chose for each call.
class Extraction {
public:
    // The handler is registered at construction, so every run records its events. With no answer
    // function the handler gives no answer, and the HandlerAnswer cases show that no answer does
    // not stop the walk.
    explicit Extraction(std::function<std::optional<bool>(std::int32_t)> answer = nullptr)
        : answer_(std::move(answer)) {
        extractor_.onExtractionProgress([this](std::int32_t percent) -> std::optional<bool> {
            events.push_back(percent);
            return answer_ ? answer_(percent) : std::nullopt;
        });
    }

    // The optional arguments let tests pass an absent archive or destination straight through, as
    // AbsentArgumentsRaiseNoEvent does.
    std::int32_t run(const std::optional<GbkText>& archive, const std::optional<GbkText>& destination) {
        return extractor_.extractArchive(archive, destination);
    }
    std::int32_t run(const std::string& archive, const std::string& destination) {
        return run(GbkText(archive.c_str()), GbkText(destination.c_str()));
    }

    // Holds the failure of the latest run; AFailureNamesThePathAndWhy shows that a run which ends
    // well leaves its path empty.
    const ExtractionFailure& failure() const { return extractor_.lastFailure(); }

    Events events;

private:
    std::function<std::optional<bool>(std::int32_t)> answer_;
    // Made with a null parent, so the component has no parent window.
    ArchiveExtractor extractor_{nullptr};
};

// Only the normal attribute is left. Wine reports a plain file as "archive"
// even after its attributes were set to normal, so that bit is let through.
bool hasNormalAttributeOnly(const std::string& path) {
    // A missing path gives INVALID_FILE_ATTRIBUTES, which counts as not normal.
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE)) == 0;
}

class ExtractorTest : public ::testing::Test {
protected:
    // Every call overwrites the same path, so a test that builds several archives in turn reuses
    // one file.
    std::string archiveOf(const std::vector<TestEntry>& entries) {
        writeFile(archivePath, buildZip(entries));
        return archivePath;
    }

    TempFolder folder;
    const std::string archivePath = folder / "package.zip";
    const std::string destination = folder / "target";
};

struct WalkCase {
    const char* what;
    std::vector<TestEntry> entries;
    Events events;
    std::int32_t result;
    // Each listed name is compared with the data of the entry of the same name in the case.
    std::vector<const char*> unpacked;  // files that must be there, with their data
    // Paths below the destination that must not exist after the walk.
    std::vector<const char*> notThere;
};

class ExtractorWalk : public ExtractorTest, public ::testing::WithParamInterface<WalkCase> {};

// In every case one event follows each written entry, carrying i × 100 / n for the i-th entry
// counted from zero, and a final 100 closes the walk. Three files give 0, 33, 66 and 100 by
// integer division. A walk that fails at an entry also ends with 100. A walk that fails before its
// first entry gives only 0.
TEST_P(ExtractorWalk, RaisesEventsAndReturnsTheResult) {
    const WalkCase& c = GetParam();
    Extraction extraction;
    EXPECT_EQ(extraction.run(archiveOf(c.entries), destination), c.result) << c.what;
    EXPECT_EQ(extraction.events, c.events) << c.what;
    // A name in unpacked with no matching entry checks nothing, so each listed name must appear in
    // entries.
    for (const char* name : c.unpacked) {
        for (const TestEntry& entry : c.entries) {
            if (entry.name == name) {
                EXPECT_EQ(readFile(destination + "\\" + name), entry.data) << name;
            }
        }
    }
    for (const char* path : c.notThere) EXPECT_FALSE(exists(destination + "\\" + path)) << path;
    // DeleteFileA fails while another handle holds the file without delete sharing, so its success
    // shows the archive was closed.
    EXPECT_TRUE(DeleteFileA(archivePath.c_str())) << "the archive is closed whatever the result";
}

// Sets the entry's method and whether its local header signature is broken, so reading stops at
// this entry.
TestEntry damagedAt(TestEntry entry, std::uint16_t method, bool brokenSignature) {
    entry.method = method;
    entry.breakLocalSignature = brokenSignature;
    return entry;
}

// The third of five entries is the damaged one, so two files come before it and two after.
std::vector<TestEntry> fiveWithThirdUnreadable(std::uint16_t method, bool brokenSignature) {
    return {fileEntry("1.txt", "one"), fileEntry("2.txt", "two"),
            damagedAt(fileEntry("3.txt", "three"), method, brokenSignature), fileEntry("4.txt", "four"),
            fileEntry("5.txt", "five")};
}

// A CRC-32 the data does not match, so the entry fails after its bytes are written.
TestEntry withCrc(TestEntry entry, std::uint32_t crc) {
    entry.crc = crc;
    return entry;
}

// Flag bit 0 is the ZIP encryption bit.
TestEntry encrypted(TestEntry entry) {
    entry.flags = 1;
    return entry;
}

// Replaces the entry's external attributes with the given raw value.
TestEntry fileAttributes(TestEntry entry, std::uint32_t external) {
    entry.externalAttributes = external;
    return entry;
}

// With the third of five entries unreadable, the events 0, 50 and 100 match a count of two
// entries, not five. In the "dir/" case the low 16 bits of the external attributes, where the DOS
// folder bit would be, are zero, so the entry is taken as a file. The empty archive and the
// 260-byte name give only 0 and return 0, which means they fail before any entry is walked.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractorWalk,
    ::testing::Values(
        WalkCase{"three files",
                 {fileEntry("a.txt", "a"), fileEntry("b.txt", sampleText(70000)), fileEntry("c.txt", "")},
                 {0, 33, 66, 100},
                 1,
                 {"a.txt", "b.txt", "c.txt"},
                 {}},
        WalkCase{"one file", {fileEntry("a.txt", "a")}, {0, 100}, 1, {"a.txt"}, {}},
        WalkCase{
            "a folder entry counts", {folderEntry("a/"), fileEntry("a/b.txt", "b")}, {0, 50, 100}, 1, {"a/b.txt"}, {}},
        WalkCase{"an empty archive has no local header to pass the signature test", {}, {0}, 0, {}, {}},
        WalkCase{"Chinese names",
                 {folderEntry("程序/"), fileEntry("程序/说明.txt", "说明")},
                 {0, 50, 100},
                 1,
                 {"程序/说明.txt"},
                 {}},
        WalkCase{"method 12 as the third of five: a failure, not the end",
                 fiveWithThirdUnreadable(12, false),
                 {0, 50, 100},
                 0,
                 {"1.txt", "2.txt"},
                 {"3.txt", "4.txt", "5.txt"}},
        WalkCase{"a broken local header as the third of five",
                 fiveWithThirdUnreadable(8, true),
                 {0, 50, 100},
                 0,
                 {"1.txt", "2.txt"},
                 {"3.txt", "4.txt", "5.txt"}},
        WalkCase{"a wrong CRC-32",
                 {fileEntry("a.txt", "a"), withCrc(fileEntry("b.txt", "b"), 1)},
                 {0, 100},
                 0,
                 {"a.txt"},
                 {}},
        WalkCase{"an encrypted entry", {encrypted(fileEntry("secret.txt", "s"))}, {100}, 0, {}, {"secret.txt"}},
        WalkCase{"dir/ without the folder bit is a file",
                 {fileAttributes(fileEntry("dir/", ""), 0x81A40000)},
                 {100},
                 0,
                 {},
                 {}},
        WalkCase{"a file in a folder no entry made", {fileEntry("sub/f.txt", "f")}, {100}, 0, {}, {"sub"}},
        WalkCase{"a name of 260 bytes", {fileEntry(std::string(260, 'n'), "n")}, {0}, 0, {}, {}}));

// Names that would leave the destination are refused at their entry.
class EscapingName : public ExtractorTest, public ::testing::WithParamInterface<const char*> {};

// uniqueName keeps the target name fresh, so any file found outside must have been written by this
// run.
TEST_P(EscapingName, StopsTheWalkWithNothingWrittenOutside) {
    const std::string outsideName = uniqueName("escaped") + ".txt";
    const std::string name = std::string(GetParam()) + outsideName;
    Extraction extraction;
    EXPECT_EQ(
        extraction.run(archiveOf({fileEntry("first.txt", "1"), fileEntry(name, "evil"), fileEntry("last.txt", "3")}),
                       destination),
        0)
        << name;
    // first.txt gives 0, then the refused entry ends the walk with 100.
    EXPECT_EQ(extraction.events, (Events{0, 100}));
    EXPECT_TRUE(exists(destination + "\\first.txt"));
    // last.txt is missing, which shows the walk stops at the refused name instead of skipping it.
    EXPECT_FALSE(exists(destination + "\\last.txt"));
    for (const std::string& outside : {folder / outsideName, folder.path().substr(0, 3) + outsideName,
                                       "C:\\" + outsideName, currentFolder() + "\\" + outsideName}) {
        EXPECT_FALSE(exists(outside)) << outside;
        removeTree(outside);
    }
}

// Parent steps with either separator, rooted names, and drive-qualified forms, both at the start
// and after a first part.
INSTANTIATE_TEST_SUITE_P(Cases, EscapingName,
                         ::testing::Values("../", "..\\", "sub/../../", "sub/.../", "/", "\\", "C:", "C:/", "C:\\",
                                           "sub/C:", "sub\\C:\\"));

struct AnswerCase {
    const char* what;
    std::function<std::optional<bool>(std::int32_t)> answer;
    Events events;
    int unpacked;
};

class HandlerAnswer : public ExtractorTest, public ::testing::WithParamInterface<AnswerCase> {};

// A false answer ends the walk but still returns 1, so stopping at the handler's request is not a
// failure.
TEST_P(HandlerAnswer, OnlyFalseStopsTheWalk) {
    Extraction extraction(GetParam().answer);
    const std::string archive = archiveOf({fileEntry("1.txt", "1"), fileEntry("2.txt", "2"), fileEntry("3.txt", "3")});
    EXPECT_EQ(extraction.run(archive, destination), 1) << GetParam().what;
    EXPECT_EQ(extraction.events, GetParam().events) << GetParam().what;
    for (int i = 1; i <= 3; ++i) {
        // File i exists exactly when i is at most the case's count of unpacked files.
        EXPECT_EQ(exists(destination + "\\" + std::to_string(i) + ".txt"), i <= GetParam().unpacked) << i;
    }
    EXPECT_TRUE(DeleteFileA(archive.c_str()));
}

// The last case returns true at percent 0 and false at 33, so two files are written before the
// walk stops.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandlerAnswer,
    ::testing::Values(
        AnswerCase{"no answer", [](std::int32_t) { return std::optional<bool>(); }, {0, 33, 66, 100}, 3},
        AnswerCase{"true", [](std::int32_t) { return std::optional<bool>(true); }, {0, 33, 66, 100}, 3},
        AnswerCase{"false at the first event", [](std::int32_t) { return std::optional<bool>(false); }, {0}, 1},
        AnswerCase{
            "false at the second event", [](std::int32_t p) { return std::optional<bool>(p == 0); }, {0, 33}, 2}));

TEST_F(ExtractorTest, NoHandlerAndADestroyedWindowChangeNothing) {
    // An extractor with no handler still extracts and returns 1.
    ArchiveExtractor silent(nullptr);
    const std::string archive = archiveOf({fileEntry("a.txt", "a"), fileEntry("b.txt", "b")});
    EXPECT_EQ(silent.extractArchive(GbkText(archive.c_str()), GbkText(destination.c_str())), 1);

    // Once the component's window is gone no event reaches the handler, and a
    // false answer given while it goes does not cancel.
    ArchiveExtractor extractor(nullptr);
    Events events;
    extractor.onExtractionProgress([&](std::int32_t percent) -> std::optional<bool> {
        events.push_back(percent);
        // The window is destroyed during the first event, and the false answer given at that
        // moment is not taken as a cancel.
        DestroyWindow(extractor.window());
        return false;
    });
    EXPECT_EQ(extractor.extractArchive(GbkText(archive.c_str()), GbkText((folder / "second").c_str())), 1);
    // No later event reaches the handler once the window is gone, yet b.txt is still written.
    EXPECT_EQ(events, (Events{0}));
    EXPECT_TRUE(exists(folder / "second\\b.txt"));
    EXPECT_EQ(extractor.window(), nullptr);
}

TEST_F(ExtractorTest, ChildWindowOfAParent) {
    // A hidden popup STATIC window serves only as the parent.
    const HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    {
        // The second argument becomes the child window's control ID, and the child is created
        // hidden.
        ArchiveExtractor extractor(parent, 42);
        ASSERT_NE(extractor.window(), nullptr);
        EXPECT_EQ(GetParent(extractor.window()), parent);
        EXPECT_EQ(GetDlgCtrlID(extractor.window()), 42);
        EXPECT_FALSE(IsWindowVisible(extractor.window()));
    }
    // The extractor's scope ends before the parent is destroyed, so its child window is gone
    // first.
    DestroyWindow(parent);
}

struct FailureCase {
    const char* what;
    // Gets the temp folder path and returns the path to extract from, after writing any file it
    // needs.
    std::function<std::string(const std::string& folder)> prepareArchive;  // gives the archive path
    std::int32_t result;
    Events events;
};

class ExtractorFailure : public ExtractorTest, public ::testing::WithParamInterface<FailureCase> {};

// Every failure case raises only the opening 0 event, since no entry is reached.
TEST_P(ExtractorFailure, ReportsTheResultAndOneEvent) {
    const std::string archive = GetParam().prepareArchive(folder.path());
    Extraction extraction;
    EXPECT_EQ(extraction.run(archive, destination), GetParam().result) << GetParam().what;
    EXPECT_EQ(extraction.events, GetParam().events) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractorFailure,
    ::testing::Values(FailureCase{"missing archive", [](const std::string& f) { return f + "\\missing.zip"; }, -1, {0}},
                      FailureCase{"0-byte file",
                                  [](const std::string& f) {
                                      writeFile(f + "\\a.zip", "");
                                      return f + "\\a.zip";
                                  },
                                  0,
                                  {0}},
                      FailureCase{"text file",
                                  [](const std::string& f) {
                                      writeFile(f + "\\a.zip", sampleText(1000));
                                      return f + "\\a.zip";
                                  },
                                  0,
                                  {0}},
                      FailureCase{"31 bytes of a ZIP file",
                                  [](const std::string& f) {
                                      // A one-entry ZIP cut to 31 bytes; the next case cuts the
                                      // same archive to 40 bytes, keeping its local header but
                                      // dropping its central directory.
                                      writeFile(f + "\\a.zip", buildZip({fileEntry("a.txt", "a")}).substr(0, 31));
                                      return f + "\\a.zip";
                                  },
                                  0,
                                  {0}},
                      FailureCase{"a local header without its central directory",
                                  [](const std::string& f) {
                                      writeFile(f + "\\a.zip", buildZip({fileEntry("a.txt", "a")}).substr(0, 40));
                                      return f + "\\a.zip";
                                  },
                                  0,
                                  {0}},
                      FailureCase{"a folder", [](const std::string& f) { return f; }, 0, {0}}));

// Each of the four calls has one argument absent or empty; all of them return -1, raise no event
// and create no destination.
TEST_F(ExtractorTest, AbsentArgumentsRaiseNoEvent) {
    const std::string archive = archiveOf({fileEntry("a.txt", "a")});
    Extraction extraction;
    EXPECT_EQ(extraction.run(std::nullopt, GbkText(destination.c_str())), -1);
    EXPECT_EQ(extraction.run(GbkText(archive.c_str()), std::nullopt), -1);
    EXPECT_EQ(extraction.run(GbkText(""), GbkText(destination.c_str())), -1);
    EXPECT_EQ(extraction.run(GbkText(archive.c_str()), GbkText("")), -1);
    EXPECT_TRUE(extraction.events.empty());
    EXPECT_FALSE(exists(destination));
}

// A file entry whose path names an existing folder (an empty name, or one
// ending in "/" without the folder bit) fails without touching the folder.
TEST_F(ExtractorTest, FileEntryNamingAFolderLeavesTheFoldersAttributes) {
    // Wine keeps no read-only bit on a folder, so hidden and system mark them.
    const DWORD marked = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // Both folders are marked hidden and system, so a change to their attributes would show.
    ASSERT_TRUE(CreateDirectoryA(destination.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((destination + "\\sub").c_str(), nullptr));
    for (const std::string& path : {destination, destination + "\\sub"}) {
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), marked));
        ASSERT_EQ(attributesOf(path) & marked, marked) << path;
    }
    // "sub/" names the existing subfolder and "" names the destination itself. Each run writes
    // a.txt first, giving 0, then fails with 100.
    for (const char* name : {"sub/", ""}) {
        SCOPED_TRACE(std::string("entry name \"") + name + "\"");
        Extraction extraction;
        EXPECT_EQ(extraction.run(archiveOf({fileEntry("a.txt", "a"), fileEntry(name, "")}), destination), 0);
        EXPECT_EQ(extraction.events, (Events{0, 100}));
    }
    for (const std::string& path : {destination, destination + "\\sub"}) {
        EXPECT_EQ(attributesOf(path) & marked, marked) << path;
        // Sets the folder attribute alone again so the temp tree can be removed.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_DIRECTORY);
    }
}

TEST_F(ExtractorTest, DestinationNamingAFileFailsAtTheFirstEntry) {
    // A destination that is a file fails at the first entry, with only the 100 event, and its
    // contents are left unchanged.
    writeFile(destination, "a file");
    Extraction extraction;
    EXPECT_EQ(extraction.run(archiveOf({fileEntry("a.txt", "a")}), destination), 0);
    EXPECT_EQ(extraction.events, (Events{100}));
    EXPECT_EQ(readFile(destination), "a file");
}

TEST_F(ExtractorTest, DamagedStreamLeavesThePartialFileWithTheArchivesAttributes) {
    TestEntry entry = fileEntry("big.txt", sampleText(300000));
    // 0x21 is read-only plus archive.
    entry.externalAttributes = 0x21;
    const std::string compressed = deflateRaw(entry.data);
    // Only the first half of the deflated stream is stored, so decoding runs out partway through.
    entry.storedBytes = compressed.substr(0, compressed.size() / 2);
    Extraction extraction;
    EXPECT_EQ(extraction.run(archiveOf({entry}), destination), 0);
    EXPECT_EQ(extraction.events, (Events{100}));
    const std::string partial = readFile(destination + "\\big.txt");
    EXPECT_FALSE(partial.empty());
    EXPECT_LT(partial.size(), entry.data.size());
    // Whatever was written is a correct prefix of the data, and the archive's read-only bit is
    // still applied to the partial file.
    EXPECT_EQ(partial, entry.data.substr(0, partial.size()));
    EXPECT_TRUE(attributesOf(destination + "\\big.txt") & FILE_ATTRIBUTE_READONLY);
}

TEST_F(ExtractorTest, UnpackedFilesEndWithTheNormalAttributeAndTheArchivesTimes) {
    TestEntry stamped = fileEntry("stamped.txt", "s");
    // The extended-timestamp field with flag 1 carries only a write time, one day (86400 s) after
    // 1577880000.
    stamped.localExtra = extendedTimestamp(1, {1577880000 + 86400});
    Extraction extraction;
    const std::string archive =
        archiveOf({fileAttributes(fileEntry("ro.txt", "r"), 0x21), fileAttributes(fileEntry("hidden.txt", "h"), 0x27),
                   fileEntry("plain.txt", "p"), fileEntry("empty.txt", ""), stamped});
    ASSERT_EQ(extraction.run(archive, destination), 1);
    for (const char* name : {"ro.txt", "hidden.txt", "plain.txt", "empty.txt"}) {
        EXPECT_TRUE(hasNormalAttributeOnly(destination + "\\" + name))
            << name << ": " << attributesOf(destination + "\\" + name);
        const FileTimes times = fileTimesOf(destination + "\\" + name);
        // Entries without a stamp end with fileTime2020NewYearNoon as both write time and access
        // time, whatever attributes they were archived with.
        EXPECT_EQ(times.write, fileTime2020NewYearNoon) << name;
        EXPECT_EQ(times.access, fileTime2020NewYearNoon) << name;
    }
    EXPECT_EQ(readFile(destination + "\\empty.txt"), "");
    // One day is 86400 × 10^7 FILETIME ticks of 100 ns. The access time stays at the constant
    // because the stamp gives only a write time.
    EXPECT_EQ(fileTimesOf(destination + "\\stamped.txt").write, fileTime2020NewYearNoon + 86400ull * 10000000);
    EXPECT_EQ(fileTimesOf(destination + "\\stamped.txt").access, fileTime2020NewYearNoon);
}

TEST_F(ExtractorTest, ReadOnlyAndHiddenFilesAtTheTargetAreReplaced) {
    CreateDirectoryA(destination.c_str(), nullptr);
    writeFile(destination + "\\ro.txt", "old");
    writeFile(destination + "\\hidden.txt", "old");
    SetFileAttributesA((destination + "\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    // Hidden plus system, as well as read-only, must not stop the new data from replacing the old.
    SetFileAttributesA((destination + "\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    Extraction extraction;
    ASSERT_EQ(extraction.run(archiveOf({fileEntry("ro.txt", "new"), fileEntry("hidden.txt", "new")}), destination), 1);
    for (const char* name : {"ro.txt", "hidden.txt"}) {
        EXPECT_EQ(readFile(destination + "\\" + name), "new");
        EXPECT_TRUE(hasNormalAttributeOnly(destination + "\\" + name))
            << name << ": " << attributesOf(destination + "\\" + name);
    }
}

TEST_F(ExtractorTest, DestinationChainIsCreatedFromTheDriveRoot) {
    const std::string top = "C:\\" + uniqueName("archive-chain");
    ASSERT_FALSE(exists(top));
    Extraction extraction;
    EXPECT_EQ(extraction.run(archiveOf({fileEntry("a.txt", "a")}), top + "\\Y"), 1);
    EXPECT_TRUE(folderExists(top));
    EXPECT_EQ(readFile(top + "\\Y\\a.txt"), "a");
    removeTree(top);
}

TEST_F(ExtractorTest, DestinationThatCannotBeCreatedFails) {
    // The folder cannot be made because "file" is a file, so the run fails before any entry is
    // walked, giving only event 0.
    writeFile(folder / "file", "x");
    Extraction extraction;
    EXPECT_EQ(extraction.run(archiveOf({fileEntry("a.txt", "a")}), folder / "file\\sub"), 0);
    EXPECT_EQ(extraction.events, (Events{0}));
}

TEST_F(ExtractorTest, RelativeDestinationGetsFileFoldersUnderTheCurrentFolder) {
    // A relative target's folders are made by the writer; an absolute one's
    // only by folder entries (see "a file in a folder no entry made").
    const std::string relative = uniqueName("relative-target");
    Extraction extraction;
    EXPECT_EQ(extraction.run(archiveOf({fileEntry("sub/deeper/f.txt", "f")}), relative), 1);
    // The relative target resolves against the current folder, and the entry's two folder levels
    // are created below it.
    EXPECT_EQ(readFile(currentFolder() + "\\" + relative + "\\sub\\deeper\\f.txt"), "f");
    removeTree(currentFolder() + "\\" + relative);
}

TEST_F(ExtractorTest, TargetPathOf260BytesFails) {
    // For example, a destination of 40 bytes gives 219 n's, and 40 + 1 + 219 = 260.
    const std::string name(259 - destination.size(), 'n');  // destination + "\" + name = 260 bytes
    Extraction extraction;
    EXPECT_EQ(extraction.run(archiveOf({fileEntry("a.txt", "a"), fileEntry(name, "n")}), destination), 0);
    // a.txt is written first, giving 0; the long name then fails the walk with 100.
    EXPECT_EQ(extraction.events, (Events{0, 100}));
    EXPECT_FALSE(exists(destination + "\\" + name));
}

TEST_F(ExtractorTest, ArchiveIsSharedForReadingOnlyDuringTheWalk) {
    const std::string archive = archiveOf({fileEntry("a.txt", "a"), fileEntry("b.txt", "b")});
    bool writable = true;
    bool readable = false;
    // The handler runs at the first event while the extractor still holds the archive. A write
    // open is refused. A read open that shares only reading succeeds, which shows the extractor
    // holds the file for reading only. The false answer then ends the walk.
    Extraction extraction([&](std::int32_t) {
        const HANDLE w = CreateFileA(archive.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        writable = w != INVALID_HANDLE_VALUE;
        if (writable) CloseHandle(w);
        const HANDLE r =
            CreateFileA(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        readable = r != INVALID_HANDLE_VALUE;
        if (readable) CloseHandle(r);
        return std::optional<bool>(false);
    });
    // A walk stopped by the handler still returns 1.
    EXPECT_EQ(extraction.run(archive, destination), 1);
    EXPECT_FALSE(writable);
    EXPECT_TRUE(readable);
    EXPECT_TRUE(DeleteFileA(archive.c_str()));
}

// A walk that stops names where, and why: the system's code, or the check
// that refused what stood there, for the install's log.
TEST_F(ExtractorTest, AFailureNamesThePathAndWhy) {
    struct Case {
        const char* what;
        std::vector<TestEntry> entries;
        // Builds whatever stands in the entry's way, and returns a handle to close after the run,
        // or null.
        std::function<HANDLE(const std::string& destination)> inTheWay;  // a handle to close afterwards, or null
        const char* path;  // below the destination
        OwnFileRefusal refusal;
        DWORD error;
    };
    TestEntry damaged = fileEntry("sub/big.txt", sampleText(300000));
    // Only the first 1000 bytes of the deflated stream are kept, so inflating fails with invalid
    // data.
    damaged.storedBytes = deflateRaw(damaged.data).substr(0, 1000);
    const Case cases[] = {
        {"a file held open without sharing", {fileEntry("sub/a.txt", "a")},
         [](const std::string& d) {
             writeFile(d + "\\sub\\a.txt", "in use");
             // A share mode of 0 holds the file exclusively, so the extractor's open fails with a
             // sharing violation.
             return CreateFileA((d + "\\sub\\a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         },
         "sub\\a.txt", OwnFileRefusal::Failed, ERROR_SHARING_VIOLATION},
        {"a folder in a file's place", {fileEntry("sub/a.txt", "a")},
         [](const std::string& d) {
             // A folder in the file's place is refused by the extractor's own check, so the system
             // error stays 0.
             CreateDirectoryA((d + "\\sub\\a.txt").c_str(), nullptr);
             return HANDLE(nullptr);
         },
         "sub\\a.txt", OwnFileRefusal::Folder, 0},
        {"a file in a folder's place", {fileEntry("sub/a.txt", "a")},
         [](const std::string& d) {
             // Replacing sub with a file makes the failure land on "sub" itself, with
             // ERROR_DIRECTORY.
             RemoveDirectoryA((d + "\\sub").c_str());
             writeFile(d + "\\sub", "a file");
             return HANDLE(nullptr);
         },
         "sub", OwnFileRefusal::Failed, ERROR_DIRECTORY},
        {"data that is not as archived", {damaged}, nullptr, "sub\\big.txt", OwnFileRefusal::Failed,
         ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh destination with an empty sub folder.
        removeTree(destination);
        ASSERT_TRUE(CreateDirectoryA(destination.c_str(), nullptr));
        CreateDirectoryA((destination + "\\sub").c_str(), nullptr);
        const HANDLE held = c.inTheWay ? c.inTheWay(destination) : nullptr;
        Extraction extraction;
        EXPECT_EQ(extraction.run(archiveOf(c.entries), destination), 0);
        // The held handle is closed after the run, so the next case's removeTree can delete the
        // file.
        if (held && held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ(extraction.failure().path.str(), destination + "\\" + c.path);
        EXPECT_EQ(extraction.failure().refusal, c.refusal);
        EXPECT_EQ(extraction.failure().error, c.error);
    }
    // A name too long is named as the archive names it; a walk that ends well names nothing.
    const std::string name(259 - destination.size(), 'n');
    Extraction extraction;
    EXPECT_EQ(extraction.run(archiveOf({fileEntry(name, "n")}), destination), 0);
    // The failing path is the destination joined with the name exactly as the archive gives it.
    EXPECT_EQ(extraction.failure().path.str(), destination + "\\" + name);
    EXPECT_EQ(extraction.failure().error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    // Running the same extractor again on a good archive clears the failure recorded before.
    EXPECT_EQ(extraction.run(archiveOf({fileEntry("ok.txt", "ok")}), destination), 1);
    EXPECT_TRUE(extraction.failure().path.empty());
}

}  // namespace
}  // namespace onesetup
