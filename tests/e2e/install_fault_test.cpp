// Faults injected into real installs through the window.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "tests/e2e/install_support.h"
#include "ui/control_ids.h"

using namespace onesetup;
using namespace onesetup::testing;

// --- faults injected into real installs ---
//
// In every case the installer does not crash, logs what happened (the advice
// block after a failure), leaves no temporary archive, and leaves alone the
// files of the target folder that the archive does not hold.

namespace {

const std::string temporaryArchive = "Sample安装包文件.zip";

std::vector<std::string> failureLog(const std::vector<std::string>& lines) {
    std::vector<std::string> all = lines;
    for (const std::string& line : adviceLines()) all.push_back(line);
    return all;
}

const std::vector<std::string> unpackingFailed =
    failureLog({"正在准备安装。。。", "正在提取文件。。。", "正在解压文件。。。", "正在解压文件失败！错误代码：0"});
const std::vector<std::string> writingFailed = failureLog({"正在准备安装。。。", "正在提取文件失败！"});
// Too little space: the sizes in the line depend on the drive; the runner
// puts them in (see noSpaceLine).
const char* const noSpacePlaceholder = "{no space}";
const std::vector<std::string> noSpace = failureLog({"正在准备安装。。。", noSpacePlaceholder});

// The line for an archive of archiveSize that unpacks to unpackedSize bytes
// on the drive of folder, in KiB rounded up, as the installer writes it.
std::string noSpaceLine(const std::string& folder, std::uint64_t archiveSize, std::uint64_t unpackedSize) {
    ULARGE_INTEGER available{};
    GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr);
    const auto kib = [](std::uint64_t bytes) { return std::to_string((bytes + 1023) / 1024); };
    return "磁盘空间不足！需要 " + kib(archiveSize + unpackedSize) + " KB，可用 " + kib(available.QuadPart) + " KB。";
}

// A file another program holds open without sharing it, until destroyed.
std::shared_ptr<void> holdOpen(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::shared_ptr<void>(file, [](HANDLE h) { CloseHandle(h); });
}

// Many small files, so that unpacking takes a while.
std::vector<ZipItem> manyFiles(int count) {
    std::vector<ZipItem> items = {{"Sample/", "", 0x10}};
    for (int i = 0; i < count; ++i) {
        items.push_back({"Sample/file-" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\r\n"});
    }
    return items;
}

void expectManyFiles(const std::string& target, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string path = target + "Sample\\file-" + std::to_string(i) + ".txt";
        ASSERT_EQ(readFile(path), "file " + std::to_string(i) + "\r\n") << path;
    }
}

struct Prepared {
    std::string target;           // the folder typed into the path box, with a trailing backslash
    std::shared_ptr<void> held;   // kept until the installer is done (a file held open)
    std::shared_ptr<void> drive;  // kept until the checks are done (a mapped drive)
};

struct FaultCase {
    const char* what;
    std::vector<ZipItem> archive;
    // Makes the target folder (and what the fault needs); nothing when the
    // fault cannot be made on this machine.
    std::function<std::optional<Prepared>(const std::string& root)> prepare;
    std::vector<std::string> log;  // the installer's whole log
    // Runs before the installer under test: another installer of the same
    // Setup.exe into the same folder.
    std::function<void(const std::string& setup, const std::string& target)> before;
    // What the archive left on disk, once the installer is done.
    std::function<void(const std::string& target)> check;
    // A second installer of the same Setup.exe is clicked together with the
    // one under test: one of the two installs, the other stops at its write.
    bool rival = false;
};

std::string withBackslash(const std::string& folder) { return folder.back() == '\\' ? folder : folder + "\\"; }

std::optional<Prepared> plainTarget(const std::string& root) {
    const std::string target = root + "Target\\";
    CreateDirectoryA(target.c_str(), nullptr);
    return Prepared{target, nullptr, nullptr};
}

// A drive of 1 MiB: the tmpfs that tests/e2e/small_disk.sh mounted for this test.
std::optional<Prepared> smallDrive(const std::string&) {
    const char* unixPath = std::getenv("ONESETUP_SMALL_DISK");
    if (!unixPath) return std::nullopt;
    auto drive = std::make_shared<MappedDrive>('q', MappedDrive::UnixFolder{unixPath});
    if (!drive->defined() || !fileExists("Q:\\.small-disk")) return std::nullopt;
    removeTree("Q:\\Target");
    CreateDirectoryA("Q:\\Target", nullptr);
    return Prepared{"Q:\\Target\\", nullptr, drive};
}

std::vector<FaultCase> faultCases() {
    const int many = 1500;
    std::string deep = "Sample/";
    while (deep.size() < 280) deep += "a-deep-folder-name/";
    return {
        // Checked before anything is written: the line with both sizes, the
        // advice, and not even the temporary archive.
        {"the disk is too small for the archive",
         {{"Sample/", "", 0x10}, {"Sample/big.bin", std::string(3 << 20, 'x')}, {"Sample/after.txt", "after"}},
         smallDrive,
         noSpace,
         nullptr,
         [](const std::string& target) {
             EXPECT_FALSE(fileExists(target + "Sample\\big.bin"));
             EXPECT_FALSE(folderExists(target + "Sample"));
         }},
        {"a target file is open in another program",
         {{"Sample/", "", 0x10}, {"Sample/app.exe", "new program"}, {"Sample/after.txt", "after"}},
         [](const std::string& root) -> std::optional<Prepared> {
             std::optional<Prepared> p = plainTarget(root);
             CreateDirectoryA((p->target + "Sample").c_str(), nullptr);
             writeFile(p->target + "Sample\\app.exe", "running program");
             p->held = holdOpen(p->target + "Sample\\app.exe");
             if (!p->held) return std::nullopt;
             return p;
         },
         unpackingFailed,
         nullptr,
         [](const std::string& target) {
             EXPECT_EQ(readFile(target + "Sample\\app.exe"), "running program");
             EXPECT_FALSE(fileExists(target + "Sample\\after.txt"));
         }},
        {"a path longer than MAX_PATH",
         {{"Sample/", "", 0x10}, {"Sample/first.txt", "first"}, {deep, "", 0x10}, {deep + "deep.txt", "deep"}},
         plainTarget,
         unpackingFailed,
         nullptr,
         [](const std::string& target) {
             EXPECT_EQ(readFile(target + "Sample\\first.txt"), "first");
             EXPECT_FALSE(folderExists(target + "Sample\\a-deep-folder-name"));
         }},
        {"a read-only file in the target, a newer one in the archive",
         {{"Sample/", "", 0x10}, {"Sample/data.txt", "new data", 0x20, 0x56E47BC0}},
         [](const std::string& root) -> std::optional<Prepared> {
             std::optional<Prepared> p = plainTarget(root);
             CreateDirectoryA((p->target + "Sample").c_str(), nullptr);
             writeFile(p->target + "Sample\\data.txt", "old data");
             SetFileAttributesA((p->target + "Sample\\data.txt").c_str(), FILE_ATTRIBUTE_READONLY);
             return p;
         },
         successLines,
         nullptr,
         [](const std::string& target) { expectFile(target + "Sample\\data.txt", "new data", 0x56E47BC0); }},
        {"a second run after the installer was killed while unpacking", manyFiles(many), plainTarget, successLines,
         [](const std::string& setup, const std::string& target) {
             InstallPage first(setup);
             ASSERT_TRUE(first.ready());
             first.install(target);
             ASSERT_TRUE(waitUntil([&] { return fileExists(target + "Sample\\file-0.txt"); }));
             first.installer.terminate();
             // Killed halfway: its temporary archive and part of the files are left.
             EXPECT_TRUE(fileExists(target + temporaryArchive));
             EXPECT_FALSE(fileExists(target + "Sample\\file-" + std::to_string(many - 1) + ".txt"));
         },
         [](const std::string& target) { expectManyFiles(target, many); }},
        // Both are clicked together: whichever writes the archive first unpacks
        // it, the other cannot write it while it is in use and stops with the
        // advice block (the rival's log is checked by the runner).
        {"two installers of the same package at once", manyFiles(many), plainTarget, successLines, nullptr,
         [](const std::string& target) { expectManyFiles(target, many); }, true},
    };
}

class InstallFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InstallFault, NoCrashTheAdviceNoArchiveLeftAndOtherFilesUntouched) {
    const FaultCase& fault = GetParam();
    const std::string root = freshFolder(std::string("fault ") + fault.what);
    std::optional<Prepared> prepared = fault.prepare(root);
    if (!prepared) GTEST_SKIP() << "this machine cannot make the fault: " << fault.what;
    const std::string target = withBackslash(prepared->target);
    writeFile(target + "keep.txt", "not in the archive");
    InstallSettings settings = packageWith(makeZip(fault.archive));
    settings.runAfterCommand = "";
    const std::string setup = writeSetup(root, settings);
    std::vector<std::string> expectedLog = fault.log;
    for (std::string& line : expectedLog) {
        if (line != noSpacePlaceholder) continue;
        std::uint64_t unpacked = 0;
        for (const ZipItem& item : fault.archive) unpacked += item.data.size();
        line = noSpaceLine(target, settings.programArchive.size(), unpacked);
    }
    installUrlRecorder();

    if (fault.before) fault.before(setup, target);
    std::optional<InstallPage> rival;
    if (fault.rival) {
        rival.emplace(setup);
        ASSERT_TRUE(rival->ready());
    }
    InstallPage page(setup);
    ASSERT_TRUE(page.ready());
    if (rival) rival->install(target);
    page.install(target);

    std::vector<InstallPage*> pages = {&page};
    if (rival) pages.push_back(&*rival);
    // A rival's log ends with either block; the one under test's is given.
    auto finished = [&](const std::string& log) {
        return log == logOf(expectedLog) || (rival && (log == logOf(successLines) || log == logOf(writingFailed)));
    };
    // Both at once: a successful installer closes its window soon after its last line.
    std::vector<std::string> logs(pages.size());
    waitUntil(
        [&] {
            bool all = true;
            for (std::size_t i = 0; i < pages.size(); ++i) {
                const std::string now = windowText(pages[i]->content);
                if (!now.empty()) logs[i] = now;
                all = all && finished(logs[i]);
            }
            return all;
        },
        90000);
    int installed = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        InstallPage& p = *pages[i];
        if (logs[i] == logOf(successLines)) {
            ++installed;
            EXPECT_EQ(p.installer.waitExit(60000), 0u);
            continue;
        }
        EXPECT_EQ(logs[i], rival ? logOf(writingFailed) : logOf(expectedLog));
        EXPECT_TRUE(waitUntil([] { return !recordedUrls().empty(); })) << "the error page was not opened";
        EXPECT_TRUE(p.installer.running()) << "the installer ended without the user";
        std::string shot = std::string("fault-") + fault.what;
        for (char& c : shot) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        savePng(captureWindow(p.installer.mainWindow()), screenshotPath(shot));
        click(p.reject);
        EXPECT_EQ(p.installer.waitExit(), 0u);
    }
    if (rival) {
        EXPECT_EQ(installed, 1) << "both installers unpacked the archive, or neither did";
    }
    prepared->held.reset();
    EXPECT_FALSE(fileExists(target + temporaryArchive));
    EXPECT_EQ(readFile(target + "keep.txt"), "not in the archive");
    fault.check(target);
    DeleteFileA((desktopFolder() + "Sample.lnk").c_str());
    prepared.reset();  // unmaps a drive
}

std::string faultName(const ::testing::TestParamInfo<FaultCase>& info) {
    std::string name;
    for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, InstallFault, ::testing::ValuesIn(faultCases()), faultName);

}  // namespace

// An unattended install whose unpacking stops at one file: its log names the
// file and why (Windows' error by number and in the system's words, or what
// stood there), so that an administrator knows what to close or remove.
TEST(SilentFault, AFailedUnpackNamesThePathAndTheWindowsError) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<void>(const std::string& file)> inTheWay;
        const char* before;  // UTF-8, the line up to the path
        const char* after;   // UTF-8, the line from the path on, as far as it is known
    };
    const Case cases[] = {
        {"a file held open without sharing",
         [](const std::string& file) {
             writeFile(file, "running program");
             return holdOpen(file);
         },
         u8"无法解压：", u8"（Windows 错误 32："},
        {"a folder in the file's place",
         [](const std::string& file) {
             CreateDirectoryA(file.c_str(), nullptr);
             return std::shared_ptr<void>(nullptr, [](void*) {});
         },
         u8"路径 ", u8" 是一个文件夹，不能写入文件。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = freshFolder(std::string("silent fault ") + c.what);
        const std::string target = root + "Target\\";
        CreateDirectoryA(target.c_str(), nullptr);
        CreateDirectoryA((target + "Sample").c_str(), nullptr);
        const std::string file = target + "Sample\\app.exe";
        std::shared_ptr<void> held = c.inTheWay(file);
        InstallSettings settings = packageWith(
            makeZip({{"Sample/", "", 0x10}, {"Sample/app.exe", "new program"}, {"Sample/after.txt", "after"}}));
        settings.runAfterCommand = "";
        const std::string log = root + "setup.log";
        Process installer =
            Process::start(writeSetup(root, settings), "/S /NOSHORTCUT /LOG=\"" + log + "\" /D=" + target);
        EXPECT_EQ(installer.waitExit(60000), 4u);
        held.reset();
        const std::string written = readFile(log);
        const std::string line = c.before + utf8(file) + c.after;
        const std::size_t at = written.find(line);
        EXPECT_NE(at, std::string::npos) << written;
        // The system's text follows an error's number.
        if (at != std::string::npos && line.find(u8"Windows 错误") != std::string::npos) {
            EXPECT_NE(written.compare(at + line.size(), 3, u8"）"), 0) << written;
        }
    }
}
