// The install engine over a host in memory: the exact log, the order of the
// steps and the waits with their lengths, the failures and a window closed
// during each wait. The files are real, in a temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "archive/tests/zip_builder.h"
#include "install/install_sequence.h"
#include "install/shortcut_launch.h"
#include "install/tests/memory_host.h"
#include "tests/support/test_files.h"

namespace onesetup {
namespace {

using Journal = std::vector<std::string>;

const char* const errorPage = "https://help.example/install-failed";

class InstallEngine : public ::testing::Test {
protected:
    void SetUp() override {
        settings.softwareName = "Sample";
        settings.errorPageAddress = errorPage;
        settings.programArchive = ByteSet::copyOf(
            testing::buildZip({testing::folderEntry("Sample/"), testing::fileEntry("Sample/readme.txt", "hello")}));
        target = folder.path() + "\\";
        archivePath = target + "Sample安装包文件.zip";
        host.watchedArchive = archivePath;
    }

    InstallOutcome install() { return runInstallSequence(host, settings, GbkText(target.c_str()), 0, archive); }

    testing::TempFolder folder;
    InstallSettings settings;
    std::string target;
    std::string archivePath;
    testing::MemoryHost host;
    TemporaryArchive archive;
};

// The whole log of a good install, and where the archive is on disk: written
// after the three-second wait, gone once the sequence returns.
TEST_F(InstallEngine, ASoundInstallLogsEachStepInOrder) {
    EXPECT_EQ(install(), InstallOutcome::Succeeded);
    const Journal expected = {
        "line 正在准备安装。。。",
        "wait 3000",
        "line 正在提取文件。。。 [archive]",
        "line 正在解压文件。。。 [archive]",
        "extract [archive]",
        "progress 0 [archive]",
        "progress 50 [archive]",
        "progress 100 [archive]",
        "line 正在解压完毕！ [archive]",
    };
    EXPECT_EQ(host.journal, expected);
    EXPECT_FALSE(testing::exists(archivePath));
    EXPECT_FALSE(archive.onDisk());
    EXPECT_EQ(testing::readFile(target + "Sample\\readme.txt"), "hello");
}

// An unattended install waits the three seconds only when it ended a
// process, and its log notes each one; the window always waits.
TEST_F(InstallEngine, AnUnattendedInstallWaitsOnlyAfterEndingAProcess) {
    SequenceOptions unattended;
    unattended.waitOnlyAfterEnding = true;
    EXPECT_EQ(runInstallSequence(host, settings, GbkText(target.c_str()), 0, archive, nullptr, unattended),
              InstallOutcome::Succeeded);
    EXPECT_EQ(host.journal.at(1), "line 正在提取文件。。。 [archive]");

    // A process of the kill list, held suspended: a copy of this test program under a name of its own.
    char own[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    const std::string name = testing::uniqueName("onesetup-ended") + ".exe";
    const std::string copy = folder / name;
    ASSERT_TRUE(CopyFileA(own, copy.c_str(), FALSE));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string commandLine = "\"" + copy + "\"";
    ASSERT_TRUE(CreateProcessA(copy.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                               nullptr, &startup, &process));
    settings.killList = name.c_str();
    testing::removeTree(target + "Sample");
    host = testing::MemoryHost();
    host.watchedArchive = archivePath;
    EXPECT_EQ(runInstallSequence(host, settings, GbkText(target.c_str()), 0, archive, nullptr, unattended),
              InstallOutcome::Succeeded);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0) << "the listed process was not ended";
    const Journal start = {"line 正在准备安装。。。",
                           "detail 已结束进程：" + copy + "（进程号 " + std::to_string(process.dwProcessId) + "）",
                           "wait 3000"};
    EXPECT_EQ(Journal(host.journal.begin(), host.journal.begin() + 3), start);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// The space an install needs: the temporary archive and what it unpacks to,
// less the files it replaces; a folder not made yet is measured on its
// nearest parent's volume. (Too little of it is shown on a small drive by the
// whole-program tests.)
TEST_F(InstallEngine, TheSpaceNeededCountsTheArchiveAndWhatItReplaces) {
    const std::optional<SpaceCheck> space = checkSpace(settings.programArchive, GbkText(target.c_str()));
    ASSERT_TRUE(space.has_value());
    EXPECT_EQ(space->needed, settings.programArchive.size() + 5);  // "hello"
    EXPECT_GT(space->available, 0u);
    CreateDirectoryA((target + "Sample").c_str(), nullptr);
    testing::writeFile(target + "Sample\\readme.txt", "an older, longer readme");
    EXPECT_EQ(checkSpace(settings.programArchive, GbkText(target.c_str()))->needed, settings.programArchive.size());
    const std::optional<SpaceCheck> deeper =
        checkSpace(settings.programArchive, GbkText((target + "new\\deeper\\").c_str()));
    ASSERT_TRUE(deeper.has_value());
    EXPECT_GT(deeper->available, 0u);
    EXPECT_FALSE(testing::exists(target + "new"));
    EXPECT_FALSE(checkSpace(ByteSet::copyOf(std::string("not a zip")), GbkText(target.c_str())).has_value());
}

// An archive that cannot be written: the reason, the advice, the error page;
// nothing is unpacked and nothing is tried again.
TEST_F(InstallEngine, AFailedWriteAdvisesAndOpensTheErrorPageOnce) {
    target = folder.path() + "\\missing\\";
    EXPECT_EQ(install(), InstallOutcome::Failed);
    const Journal expected = {
        "line 正在准备安装。。。",
        "wait 3000",
        "line 正在提取文件失败！",
        "line 可能没有相应系统权限！",
        std::string("line 请尝试 [以管理员身份运行] 安装：") + errorPage,
        "line 点击 [取消] 退出本次安装。",
        std::string("error page ") + errorPage,
    };
    // For an unattended log: the path and Windows' error (the path is not
    // found), in the system's words.
    const std::string detail = "detail 无法写入：" + target + "Sample安装包文件.zip（Windows 错误 3：";
    ASSERT_GT(host.journal.size(), 2u);
    EXPECT_EQ(host.journal[2].rfind(detail, 0), 0u) << host.journal[2];
    host.journal.erase(host.journal.begin() + 2);
    EXPECT_EQ(host.journal, expected);
    EXPECT_FALSE(testing::exists(target));
}

// Every result of the extraction other than 1 is a failure that names it;
// the archive, on disk while it was unpacked, is deleted afterwards.
TEST_F(InstallEngine, AnExtractionResultOtherThanOneIsAFailureWithItsCode) {
    for (std::int32_t code : {0, -1, 2}) {
        SCOPED_TRACE(code);
        host = testing::MemoryHost();
        host.watchedArchive = archivePath;
        host.extractionResult = code;
        EXPECT_EQ(install(), InstallOutcome::Failed);
        const Journal expected = {
            "line 正在准备安装。。。",
            "wait 3000",
            "line 正在提取文件。。。 [archive]",
            "line 正在解压文件。。。 [archive]",
            "extract [archive]",
            "line 正在解压文件失败！错误代码：" + std::to_string(code) + " [archive]",
            "line 可能没有相应系统权限！ [archive]",
            std::string("line 请尝试 [以管理员身份运行] 安装：") + errorPage + " [archive]",
            "line 点击 [取消] 退出本次安装。 [archive]",
            std::string("error page ") + errorPage + " [archive]",
        };
        EXPECT_EQ(host.journal, expected);
        EXPECT_FALSE(testing::exists(archivePath));
    }
}

// A window closed during any wait stops the sequence right there: nothing is
// asked of the host afterwards, no error page opens and no archive is left.
TEST_F(InstallEngine, AWindowClosedDuringAnyWaitStopsAndLeavesNothing) {
    struct Run {
        const char* what;
        std::optional<std::int32_t> extractionResult;
        bool writable;
        int waits;  // log lines and waits the run asks for
    };
    const Run runs[] = {
        {"a sound install", std::nullopt, true, 5},
        {"a failed write", std::nullopt, false, 6},
        {"a failed extraction", 0, true, 8},
    };
    for (const Run& run : runs) {
        for (int closeAt = 1; closeAt <= run.waits; ++closeAt) {
            SCOPED_TRACE(std::string(run.what) + ", closed during wait " + std::to_string(closeAt));
            host = testing::MemoryHost();
            host.watchedArchive = archivePath;
            host.extractionResult = run.extractionResult;
            host.closeDuringWait = closeAt;
            target = run.writable ? folder.path() + "\\" : folder.path() + "\\missing\\";
            EXPECT_EQ(install(), InstallOutcome::WindowClosed);
            ASSERT_FALSE(host.journal.empty());
            const std::string& last = host.journal.back();
            EXPECT_TRUE(last.rfind("line ", 0) == 0 || last.rfind("wait ", 0) == 0) << last;
            int waits = 0;
            for (const std::string& request : host.journal) {
                if (request.rfind("line ", 0) == 0 || request.rfind("wait ", 0) == 0) ++waits;
                EXPECT_EQ(request.rfind("error page", 0), std::string::npos) << request;
            }
            EXPECT_EQ(waits, closeAt);
            EXPECT_FALSE(testing::exists(archivePath));
            EXPECT_FALSE(archive.onDisk());
            testing::removeTree(target + "Sample");
        }
    }
}

// The end of a good install: two lines with the shortcut's between them for
// the unattended log, the window hidden, then one second for the started
// program; a window closed during a line stops it there.
TEST_F(InstallEngine, TheLaunchStepLogsHidesAndWaitsOneSecond) {
    CoInitialize(nullptr);  // as the installer does before the shortcut
    settings.shortcutSpec = "Sample\\readme.txt|onesetup-engine-test";
    EXPECT_EQ(createShortcutAndLaunch(host, settings, GbkText(target.c_str())), InstallOutcome::Succeeded);
    const Journal expected = {
        "line 正在创建桌面快捷方式图标！",
        "detail 快捷方式：" + desktopFolder().str() + "onesetup-engine-test.lnk",
        "line 安装成功！正在打开软件主程序！",
        "hide",
        "wait 1000",
    };
    EXPECT_EQ(host.journal, expected);

    for (int closeAt = 1; closeAt <= 2; ++closeAt) {
        SCOPED_TRACE(closeAt);
        host = testing::MemoryHost();
        host.closeDuringWait = closeAt;
        EXPECT_EQ(createShortcutAndLaunch(host, settings, GbkText(target.c_str())), InstallOutcome::WindowClosed);
        // Up to the line the window was closed in.
        EXPECT_EQ(host.journal, Journal(expected.begin(), expected.begin() + (closeAt == 1 ? 1 : 3)));
    }
    // Closed during the last second the program is already started: nothing is left to stop.
    host = testing::MemoryHost();
    host.closeDuringWait = 3;
    EXPECT_EQ(createShortcutAndLaunch(host, settings, GbkText(target.c_str())), InstallOutcome::Succeeded);
    EXPECT_EQ(host.journal, expected);
    DeleteFileA((desktopFolder().str() + "onesetup-engine-test.lnk").c_str());
    CoUninitialize();
}

}  // namespace
}  // namespace onesetup
