// Unattended installs from the command line (/S): the switches, the folder,
// the log and the exit codes.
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

// --- unattended installs from the command line ---

namespace {

// A ZIP whose stored file data no longer matches its checksum.
ByteSet corruptZip() {
    const ByteSet zip =
        makeZip({{"Sample/", "", 0x10}, {"Sample/readme.txt", "checksummed content", 0x20, 0x50210000, 0}});
    std::string bytes(zip.asStringView());
    bytes[bytes.find("checksummed")] = 'C';
    return ByteSet::copyOf(bytes);
}

// TwoTopFolders: a ready archive whose entries lie in two top-level folders.
enum class Package { Sound, Damaged, CorruptArchive, TwoTopFolders };
enum class Desktop { None, User, AllUsers };

struct SilentCase {
    const char* name;
    Package package;
    const char* arguments;  // {root} stands for the test's folder, the installer's own
    DWORD exitCode;
    const char* target;  // the folder (after {root}) whose Sample\ the install makes, or must not make
    Desktop shortcut;
    bool started;  // the program was started, with its arguments
    // What {root}setup.log holds (UTF-8), in this order; the arguments then give /LOG=.
    std::vector<const char*> log;
    bool endsAProcess = false;  // a Stay.exe of the kill list runs before the install
    bool intoProgramFolder = false;  // /DIR=: the archive's Sample\ is the target itself
};

// The folder, the version, the lines the window would show, the shortcut and
// the exit code, each with its time.
TEST(SilentInstall, SwitchesFoldersAndExitCodes) {
    const SilentCase cases[] = {
        // Under /S the program starts only when asked.
        {"folder with spaces", Package::Sound, "/S /D={root}Some Folder\\With Spaces", 0,
         "Some Folder\\With Spaces\\", Desktop::User, false, {}},
        {"run, lower case", Package::Sound, "/s /run /D={root}Run", 0, "Run\\", Desktop::User, true, {}},
        {"no run", Package::Sound, "/S /NORUN /D={root}No Run", 0, "No Run\\", Desktop::User, false, {}},
        // Without a shortcut the log says nothing of one (every log is checked for that).
        {"no shortcut", Package::Sound, "/S /NOSHORTCUT /LOG=\"{root}setup.log\" /D={root}No Shortcut", 0,
         "No Shortcut\\", Desktop::None, false, {u8"正在解压完毕！", u8"安装成功！", u8"退出代码：0"}},
        // What ran and which version first, then the folder and the steps.
        {"log", Package::Sound, "/S /RUN /LOG=\"{root}setup.log\" /D={root}Logged", 0, "Logged\\", Desktop::User, true,
         {u8"命令行：\"{root}Setup.exe\" /S /RUN /LOG=\"{root}setup.log\" /D={root}Logged", u8"安装程序：{root}Setup.exe",
          u8"版本：（未注明）", u8"安装文件夹：{root}Logged\\Sample\\", u8"正在准备安装。。。", u8"正在解压完毕！",
          u8"正在创建桌面快捷方式图标！", u8"快捷方式：{desktop}Sample.lnk", u8"安装成功！正在打开软件主程序！",
          u8"退出代码：0"}},
        {"a listed process is ended and logged with its path", Package::Sound,
         "/S /LOG=\"{root}setup.log\" /D={root}Ended", 0, "Ended\\", Desktop::User, false,
         {u8"正在准备安装。。。", u8"已结束进程：{root}running\\Stay.exe（进程号 ", u8"退出代码：0"}, true},
        // The folder switch first, in quotes, as some tools write it: the quotes are not part of the folder.
        {"folder switch first, quoted", Package::Sound, "\"/D={root}My Apps\" /S", 0, "My Apps\\", Desktop::User,
         false, {}},
        // Whole arguments in quotes, as deployment tools pass them.
        {"quoted whole", Package::Sound, "/S \"/LOG={root}setup.log\" \"/D={root}T\\quoted whole\"", 0,
         "T\\quoted whole\\", Desktop::User, false, {u8"安装文件夹：{root}T\\quoted whole\\Sample\\", u8"退出代码：0"}},
        // A folder that would follow the current folder, or a switch swallowed by
        // the folder: nothing is done, and the log says why.
        {"relative", Package::Sound, "/S /LOG=\"{root}setup.log\" /D=Apps", 2, "Apps\\", Desktop::None, false,
         {u8"相对路径会随当前文件夹而变：Apps", u8"退出代码：2"}},
        {"drive-relative", Package::Sound, "/S /LOG=\"{root}setup.log\" /D=C:Apps", 2, "Apps\\", Desktop::None, false,
         {u8"相对路径会随当前文件夹而变：C:Apps", u8"退出代码：2"}},
        {"a switch after the folder", Package::Sound, "/S /LOG=\"{root}setup.log\" /D={root}T\\x /NORUN", 2,
         "T\\x /NORUN\\", Desktop::None, false, {u8"命令行参数 /NORUN 写在了文件夹之后", u8"退出代码：2"}},
        // A full UNC path is taken; a server that is not there cannot be written.
        {"UNC", Package::Sound, "/S /D=\\\\onesetup-no-such-server\\share\\Apps", 3, "UNC\\", Desktop::None, false,
         {}},
        {"damaged package", Package::Damaged, "/S /D={root}Damaged", 1, "Damaged\\", Desktop::None, false, {}},
        {"unknown switch", Package::Sound, "/S /X /D={root}Unknown", 2, "Unknown\\", Desktop::None, false, {}},
        // The folder's parent is a file: nothing can be written there, and the
        // log names each path with Windows' error.
        {"folder not writable", Package::Sound, "/S /LOG=\"{root}setup.log\" /D={root}file.txt\\Sub", 3,
         "file.txt\\Sub\\", Desktop::None, false,
         {u8"无法创建文件夹：{root}file.txt\\Sub\\（Windows 错误 ",
          u8"无法写入：{root}file.txt\\Sub\\Sample安装包文件.zip（Windows 错误 ", u8"正在提取文件失败！",
          u8"退出代码：3"}},
        {"corrupt archive", Package::CorruptArchive, "/S /LOG=\"{root}setup.log\" /D={root}Corrupt", 4, "Corrupt\\",
         Desktop::None, false, {u8"正在解压文件失败！错误代码：0", u8"退出代码：4"}},
        // /DIR= names the software's own folder: Sample\ of the archive is unpacked into it.
        {"program folder with spaces", Package::Sound,
         "/S /RUN /LOG=\"{root}setup.log\" /DIR={root}Program Files\\Some App", 0, "Program Files\\Some App\\",
         Desktop::User, true, {u8"安装文件夹：{root}Program Files\\Some App\\", u8"退出代码：0"}, false, true},
        {"program folder quoted whole", Package::Sound, "/S \"/DIR={root}Tools\"", 0, "Tools\\", Desktop::User,
         false, {}, false, true},
        {"program folder, two top-level folders", Package::TwoTopFolders,
         "/S /LOG=\"{root}setup.log\" /DIR={root}Two", 2, "Two\\", Desktop::None, false,
         {u8"顶层不是唯一的一个文件夹", u8"退出代码：2"}, false, true},
        // The 1 MiB drive of tests/e2e/small_disk.sh: refused before anything is written.
        {"disk too small", Package::Sound, "/S /LOG=\"{root}setup.log\" /D=Q:\\Small Target", 6, "", Desktop::None,
         false, {u8"正在准备安装。。。", u8"磁盘空间不足！需要 ", u8"退出代码：6"}},
    };
    const char* const smallDisk = std::getenv("ONESETUP_SMALL_DISK");
    std::optional<MappedDrive> drive;
    if (smallDisk) drive.emplace('q', MappedDrive::UnixFolder{smallDisk});
    const bool smallDriveReady = drive && drive->defined() && fileExists("Q:\\.small-disk");
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool onSmallDisk = c.exitCode == 6;
        if (onSmallDisk && !smallDriveReady) continue;  // this machine cannot mount it (see small_disk.sh)
        const std::string root = freshFolder(std::string("silent ") + c.name);
        writeFile(root + "file.txt", "a file, not a folder");
        ZipItem content = {"Sample/说明.txt", "示例文字"};
        if (onSmallDisk) content.data = std::string(3 << 20, 'x');  // deflates to a few KiB
        InstallSettings settings =
            packageWith(makeZip({{"Sample/", "", 0x10}, {"Sample/Sample.exe", recorderBytes()}, content}));
        if (c.package == Package::CorruptArchive) settings.programArchive = corruptZip();
        if (c.package == Package::TwoTopFolders)
            settings.programArchive = makeZip({{"Sample/", "", 0x10}, {"Sample/说明.txt", "示例文字"}, {"Other/", "", 0x10}});
        settings.runAfterCommand = "Sample\\Sample.exe --first-run";
        settings.killList = "Stay.exe";
        const std::string setup =
            c.package == Package::Damaged
                ? writeInstallerWithBlock(root + "Setup.exe", ByteSet::copyOf(std::string(64, 'x')))
                : writeSetup(root, settings);
        const std::string userLink = desktopFolder() + "Sample.lnk";
        const std::string allUsersLink = allUsersDesktop() + "Sample.lnk";
        DeleteFileA(userLink.c_str());
        DeleteFileA(allUsersLink.c_str());
        installUrlRecorder();
        std::optional<Process> stay;
        if (c.endsAProcess) {
            CreateDirectoryA((root + "running").c_str(), nullptr);
            const std::string program = placeRecorder(root + "running\\Stay.exe");
            stay.emplace(Process::start(program, "--stay"));
            ASSERT_TRUE(waitUntil([&] { return !launchRecords(program).empty(); }));
        }

        const std::string arguments = withRoot(c.arguments, root);
        const std::string target = onSmallDisk ? "Q:\\Small Target\\" : root + c.target;
        Process installer = Process::start(setup, arguments);
        ASSERT_TRUE(installer.started());
        std::vector<HWND> seen;
        EXPECT_EQ(watchUntilExit(installer, seen), c.exitCode);
        EXPECT_TRUE(seen.empty()) << "a silent install showed " << seen.size() << " window(s)";
        EXPECT_TRUE(recordedUrls().empty()) << "a silent install opened a web page";
        if (stay) {
            EXPECT_EQ(stay->waitExit(), 0u) << "the listed process was not ended";
        }

        const bool installed = c.exitCode == 0;
        const std::string software = c.intoProgramFolder ? target : target + "Sample\\";
        EXPECT_EQ(fileExists(software + "说明.txt"), installed) << software;
        EXPECT_FALSE(c.intoProgramFolder && folderExists(target + "Sample")) << "unpacked one level too deep";
        // Refused before unpacking (a failed unpack leaves what it had made).
        if (!installed && c.exitCode != 4) {
            EXPECT_FALSE(folderExists(target + "Sample")) << target;
            // Nothing refused makes its folder, and no folder is made on a disk without room.
            if (c.intoProgramFolder || onSmallDisk) {
                EXPECT_FALSE(folderExists(target)) << target;
            }
        }
        EXPECT_EQ(fileExists(userLink), c.shortcut == Desktop::User);
        EXPECT_EQ(fileExists(allUsersLink), c.shortcut == Desktop::AllUsers);
        if (installed && c.shortcut == Desktop::User) {
            const std::optional<LinkContents> link = readLink(userLink);
            ASSERT_TRUE(link.has_value());
            EXPECT_EQ(link->target, software + "Sample.exe");
        }
        EXPECT_FALSE(fileExists(target + "Sample安装包文件.zip"));
        const std::string program = software + "Sample.exe";
        if (c.started) {
            ASSERT_TRUE(waitUntil([&] { return !launchRecords(program).empty(); }));
            EXPECT_EQ(launchRecords(program)[0].arguments, std::vector<std::string>{"--first-run"});
        } else {
            Sleep(installed ? 1500 : 0);
            EXPECT_FALSE(fileExists(program + ".log")) << "the program was started";
        }
        if (!c.log.empty()) {
            // UTF-8, one line each with its time, the lines in order.
            const std::string log = readFile(root + "setup.log");
            std::size_t at = 0;
            for (const char* expected : c.log) {
                std::string line = withRoot(expected, root);
                const std::size_t desktop = line.find("{desktop}");
                if (desktop != std::string::npos) line.replace(desktop, 9, desktopFolder());
                const std::size_t found = log.find(line, at);
                EXPECT_NE(found, std::string::npos) << line << "\n" << log;
                if (found != std::string::npos) at = found;
            }
            EXPECT_EQ(log.compare(0, 2, "20"), 0) << log;
            EXPECT_EQ(log[4], '-');
            // Advice meant for a person at the window has no place here.
            for (const char* advice : {u8"以管理员身份运行", u8"点击 [取消]", u8"可能没有相应系统权限"})
                EXPECT_EQ(log.find(advice), std::string::npos) << advice << "\n" << log;
            if (c.shortcut == Desktop::None) {
                EXPECT_EQ(log.find(u8"快捷方式"), std::string::npos) << log;
            }
        }
        DeleteFileA(userLink.c_str());
        if (onSmallDisk) removeTree("Q:\\Small Target");
    }
}

// taskkill without /F, or the end of the session, asks every top-level
// window of the process to close: the silent install has one that is never
// shown, and stops as the window does when closed during its wait.
TEST(SilentInstall, AskedToCloseDuringTheWaitItEndsWithFiveAndLeavesNothing) {
    const std::string root = freshFolder("silent cancelled");
    const std::string target = root + "Cancelled\\";
    // An unattended install waits only after ending a process: one is running.
    CreateDirectoryA((root + "running").c_str(), nullptr);
    const std::string stay = placeRecorder(root + "running\\Stay.exe");
    Process stayProcess = Process::start(stay, "--stay");
    ASSERT_TRUE(waitUntil([&] { return !launchRecords(stay).empty(); }));
    InstallSettings settings = packageWith(makeZip({{"Sample/", "", 0x10}, {"Sample/a.txt", "a"}}));
    settings.killList = "Stay.exe";
    Process installer = Process::start(writeSetup(root, settings), "/S /D=" + target);
    HWND hidden = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (hidden = FindWindowA("OneSetupUnattendedInstall", nullptr)) != nullptr || !installer.running();
    }));
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(IsWindowVisible(hidden));
    PostMessageA(hidden, WM_CLOSE, 0, 0);
    EXPECT_EQ(installer.waitExit(), 5u);
    EXPECT_FALSE(fileExists(target + "Sample安装包文件.zip"));
    EXPECT_FALSE(fileExists(target + "Sample\\a.txt"));
}

// Without /S the switches are explained in a message box, and an unknown one
// is named there; nothing is installed.
TEST(SilentInstall, HelpAndUnknownSwitchesWithoutSilentShowAMessageBox) {
    struct HelpCase {
        const char* arguments;
        DWORD exitCode;
        const char* firstLine;
    };
    const HelpCase cases[] = {
        {"/?", 0,
         "用法：Setup.exe [/S] [/RUN] [/NORUN] [/NOSHORTCUT] [/ALLOWDOWNGRADE] [/LOG=<file>] [/D=<folder> | "
         "/DIR=<folder>]"},
        {"/norun /Quiet", 2, "无法识别的命令行参数：/Quiet"},
        {"/D=Apps", 2, "文件夹必须是完整路径"},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string root = freshFolder("silent help");
        Process installer =
            Process::start(writeSetup(root, packageWith(makeZip({{"Sample/", "", 0x10}}))), c.arguments);
        const HWND box = installer.waitWindow("#32770");
        ASSERT_NE(box, nullptr);
        const std::vector<std::string> texts = messageBoxTexts(box);
        std::string all;
        for (const std::string& text : texts) all += text;
        EXPECT_EQ(all.rfind(c.firstLine, 0), 0u) << all;
        EXPECT_NE(all.find("/D=<folder>"), std::string::npos) << all;
        // The exit codes of a silent install, the last one included.
        EXPECT_NE(all.find("6    磁盘空间不足"), std::string::npos) << all;
        EXPECT_NE(all.find("8    已安装更新的版本"), std::string::npos) << all;
        EXPECT_EQ(installer.findWindow(onesetup::controlIds::mainWindowClass), nullptr);
        click(messageBoxButton(box));
        EXPECT_EQ(installer.waitExit(), c.exitCode);
    }
}

}  // namespace

// The uninstaller and its list are part of the install: the free-space check
// counts them, and an install that cannot leave them (or its entry) is a
// failed install with its own exit code, with no entry left that leads nowhere.
TEST(SilentInstall, AnInstallThatCannotLeaveItsUninstallerFails) {
    struct Case {
        const char* what;
        bool onSmallDisk;   // the 1 MiB drive of tests/e2e/small_disk.sh: room for the files, not the uninstaller
        DWORD exitCode;
        const char* logLine;  // UTF-8; {target} for the folder
    };
    const Case cases[] = {
        {"no room for the uninstaller", true, 6, u8"磁盘空间不足！需要 "},
        // A folder where uninst.exe goes: the uninstaller cannot be written.
        {"the uninstaller cannot be written", false, 7,
         u8"无法写入卸载程序：{target}Sample\\uninst.exe（Windows 错误 "},
    };
    const char* const smallDisk = std::getenv("ONESETUP_SMALL_DISK");
    std::optional<MappedDrive> drive;
    if (smallDisk) drive.emplace('q', MappedDrive::UnixFolder{smallDisk});
    const bool smallDriveReady = drive && drive->defined() && fileExists("Q:\\.small-disk");
    const std::string key = std::string(uninstallKeys) + "Sample";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.onSmallDisk && !smallDriveReady) continue;  // this machine cannot mount it
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_64KEY, 0);
        const std::string root = freshFolder(std::string("silent uninstaller ") + c.what);
        const std::string target = c.onSmallDisk ? std::string("Q:\\Uninstaller\\") : root + "Apps\\";
        if (c.onSmallDisk) removeTree("Q:\\Uninstaller");
        if (!c.onSmallDisk) {
            CreateDirectoryA(target.c_str(), nullptr);
            CreateDirectoryA((target + "Sample").c_str(), nullptr);
            CreateDirectoryA((target + "Sample\\uninst.exe").c_str(), nullptr);
        }
        // 700 KB of files (a few KiB packed) fit on the drive; the uninstaller beside them does not.
        InstallSettings settings = packageWith(
            makeZip({{"Sample/", "", 0x10}, {"Sample/data.bin", std::string(700 * 1024, 'x')}}));
        settings.runAfterCommand = "";
        settings.uninstallSection = "display-name=Sample\r\nversion=1.0";
        Process installer = Process::start(writeSetup(root, settings),
                                           "/S /NOSHORTCUT /LOG=\"" + root + "setup.log\" /D=" + target);
        EXPECT_EQ(installer.waitExit(60000), c.exitCode);
        const std::string log = readFile(root + "setup.log");
        std::string line = c.logLine;
        if (line.find("{target}") != std::string::npos) line.replace(line.find("{target}"), 8, target);
        EXPECT_NE(log.find(line), std::string::npos) << log;
        HKEY entry = nullptr;
        EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &entry), ERROR_SUCCESS)
            << "an entry was left";
        if (entry) RegCloseKey(entry);
        EXPECT_FALSE(fileExists(target + "Sample\\uninst.lst"));
        // Refused for room: nothing written at all. Failed afterwards: the files stay.
        EXPECT_EQ(fileExists(target + "Sample\\data.bin"), !c.onSmallDisk);
        if (c.onSmallDisk) removeTree("Q:\\Uninstaller");
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_64KEY, 0);
    }
}
