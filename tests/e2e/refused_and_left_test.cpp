// What the exit code and the log say is what happened: folder switches that
// would put the files somewhere unexpected are refused before anything is
// written; a log goes into the folder named even when it does not exist yet;
// an uninstall that has to leave listed items says which and why, and keeps
// what it needs to be run again.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/e2e/driver.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

const char* const name = "留存示例";
const char* const entryKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\留存示例";

void deleteEntry() { deleteUninstallEntry(entryKey); }

bool entryExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, entryKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

InstallSettings package() {
    InstallSettings settings = sampleSettings();
    settings.programArchive = makeZip({{"留存示例/", "", 0x10},
                                       {"留存示例/in use.txt", "held"},
                                       {"留存示例/linked.txt", "replaced by a link"},
                                       {"留存示例/plain.txt", "plain"}});
    settings.softwareName = name;
    settings.runAfterCommand = "";
    settings.shortcutSpec = "";
    settings.uninstallSection = "display-name=留存示例\r\nversion=1.0";
    return settings;
}

// A message box with this title whose texts hold part; its texts joined.
std::string messageBoxWith(const std::string& title, const std::string& part, int button) {
    HWND found = nullptr;
    std::string all;
    waitUntil([&] {
        found = FindWindowA("#32770", title.c_str());
        if (!found) return false;
        all.clear();
        for (const std::string& text : messageBoxTexts(found)) all += text;
        return all.find(part) != std::string::npos;
    });
    if (found) click(messageBoxButton(found, button));
    return all;
}

}  // namespace

// A stream, a device name or (for the software's own folder) a drive's root
// is refused with exit code 2 and a log line naming the reason; nothing is
// made.
TEST(FolderSwitches, AStreamADeviceNameOrARootFolderIsRefused) {
    struct Case {
        const char* folderSwitch;
        const char* reason;  // in the log (UTF-8)
    };
    const Case cases[] = {
        {"/D=C:\\onesetup-e2e\\T3:stream", u8"不能有冒号"},
        {"/D=C:\\onesetup-e2e\\T8\\NUL", u8"含有设备名"},
        {"/D=C:\\onesetup-e2e\\T8\\com1.log\\App", u8"含有设备名"},
        {"/DIR=C:\\", u8"不能是驱动器或共享的根目录"},
        {"/DIR=C:\\onesetup-e2e\\..", u8"不能是驱动器或共享的根目录"},
    };
    const std::string root = freshFolder("refused folders");
    const std::string setup = writeInstaller(root + "Setup.exe", package());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderSwitch);
        deleteEntry();
        DeleteFileA((root + "setup.log").c_str());
        Process installer = Process::start(setup, "/S /LOG=\"" + root + "setup.log\" " + c.folderSwitch);
        EXPECT_EQ(installer.waitExit(60000), 2u);
        const std::string log = readFile(root + "setup.log");
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_NE(log.find(u8"退出代码：2"), std::string::npos) << log;
        EXPECT_FALSE(exists("C:\\onesetup-e2e\\T3"));
        EXPECT_FALSE(exists("C:\\onesetup-e2e\\T8"));
        EXPECT_FALSE(entryExists());
    }
}

// A deployment script names a log in a folder it has not made: the folder is
// made and the log written there.
TEST(SilentLog, ItsMissingFoldersAreMade) {
    deleteEntry();
    const std::string root = freshFolder("log folders");
    const std::string log = root + "logs\\2026\\setup.log";
    Process installer =
        Process::start(writeInstaller(root + "Setup.exe", package()), "/S /LOG=\"" + log + "\" /D=" + root + "Apps");
    EXPECT_EQ(installer.waitExit(60000), 0u);
    EXPECT_NE(readFile(log).find(u8"退出代码：0"), std::string::npos);
    const std::string folder = root + "Apps\\" + name + "\\";
    const std::string uninstallLog = root + "logs\\uninstall\\uninstall.log";
    EXPECT_EQ(Process::start(folder + "uninst.exe", "/S /LOG=\"" + uninstallLog + "\"").waitExit(60000), 0u);
    EXPECT_NE(readFile(uninstallLog).find(u8"退出代码：0"), std::string::npos);
    deleteEntry();
}

// A listed file in use and one replaced by a link stay: the uninstall ends
// with 3, names both and why in the log and the window, and keeps the entry,
// uninst.exe and a list of what is left, so that once they are free a second
// run removes the rest and ends with 0.
TEST(UninstallLeftovers, AreNamedAndTheUninstallCanBeRunAgain) {
    deleteEntry();
    const std::string rootName = "uninstall leftovers";
    const std::string base = "C:\\onesetup-e2e\\" + rootName + "\\";
    removeUnixLink(base + "Apps\\" + name + "\\linked.txt");  // left by an earlier run
    const std::string root = freshFolder(rootName);
    const std::string folder = root + "Apps\\" + name + "\\";
    Process installer = Process::start(writeInstaller(root + "Setup.exe", package()), "/S /D=" + root + "Apps");
    ASSERT_EQ(installer.waitExit(60000), 0u);
    const std::string outside = root + "outside.txt";
    writeFile(outside, "not the install's");
    DeleteFileA((folder + "linked.txt").c_str());
    ASSERT_TRUE(makeUnixLink(folder + "linked.txt", outside));
    // Held open without delete sharing, as a running program holds its files.
    HANDLE held = CreateFileA((folder + "in use.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const std::string log = root + "uninstall.log";
    Process first = Process::start(folder + "uninst.exe", "/LOG=\"" + log + "\"");
    messageBoxWith("留存示例 卸载", "确定要完全移除", IDYES);
    const std::string told = messageBoxWith("留存示例 卸载", "没有完全卸载", IDOK);
    EXPECT_EQ(first.waitExit(60000), 3u);
    CloseHandle(held);
    for (const char* item : {"in use.txt（正在使用", "linked.txt（是一个链接"}) {
        EXPECT_NE(told.find(folder + item), std::string::npos) << told;
        EXPECT_NE(readFile(log).find(utf8(std::string("未删除：") + folder + item)), std::string::npos) << readFile(log);
    }
    EXPECT_NE(readFile(log).find(u8"退出代码：3"), std::string::npos);
    EXPECT_FALSE(fileExists(folder + "plain.txt"));
    EXPECT_EQ(readFile(outside), "not the install's");
    EXPECT_TRUE(entryExists());
    EXPECT_TRUE(fileExists(folder + "uninst.exe"));
    const std::string list = readFile(folder + "uninst.lst");
    EXPECT_NE(list.find("file=" + folder + "in use.txt"), std::string::npos) << list;
    EXPECT_EQ(list.find("plain.txt"), std::string::npos) << list;

    removeUnixLink(folder + "linked.txt");
    EXPECT_EQ(Process::start(folder + "uninst.exe", "/S").waitExit(60000), 0u);
    EXPECT_FALSE(entryExists());
    EXPECT_FALSE(fileExists(folder + "in use.txt"));
    EXPECT_TRUE(waitUntil([&] { return !exists(folder); }));
    EXPECT_EQ(readFile(outside), "not the install's");
    deleteEntry();
}
