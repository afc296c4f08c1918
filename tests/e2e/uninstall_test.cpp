// The uninstaller with the real installer under Wine: a package with the
// uninstall section leaves uninst.exe, its list and the entry in the list of
// installed programs; running the entry's command removes what the install
// made and nothing else, then the uninstaller itself.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "core/uninstall_list.h"
#include "tests/e2e/driver.h"
#include "ui/control_ids.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

const char* const name = "卸载示例";
const char* const entryKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\卸载示例";

// The desktop all users share: a silent install whose entry is below HKLM
// puts its shortcut there.
std::string allUsersDesktop() {
    char buffer[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE);
    return std::string(buffer) + "\\";
}

// The system's temporary folder, where an elevated uninstaller (every
// program under Wine is) makes its copy's folder.
std::string systemTemporaryFolder() {
    char buffer[MAX_PATH] = {};
    GetSystemWindowsDirectoryA(buffer, MAX_PATH);
    return std::string(buffer) + "\\Temp\\";
}

// The uninstallers' copies in the temporary folders, by name: the folders
// they make (onesetup-uninst-<32 hex digits>) and the loose copies older
// versions left.
std::vector<std::string> uninstallerCopies() {
    std::vector<std::string> names;
    char user[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, user);
    for (const std::string& folder : {std::string(user), systemTemporaryFolder()}) {
        WIN32_FIND_DATAA found;
        const HANDLE search = FindFirstFileA((folder + "onesetup-uninst-*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            const std::string name = found.cFileName;
            const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            const bool loose = name.size() > 4 && (name.substr(name.size() - 4) == ".exe" ||
                                                   name.find(".token") != std::string::npos);
            if ((isFolder && name.size() == 16 + 32) || (!isFolder && loose)) names.push_back(folder + name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return names;
}

const char* const sessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// A restart scheduled for a file operation: what pending-reboot checks read.
bool renamePending() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    const bool pending = RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, nullptr) ==
                         ERROR_SUCCESS;
    RegCloseKey(key);
    return pending;
}

void clearPendingRenames() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, "PendingFileRenameOperations");
    RegCloseKey(key);
}

// A value of the entry as read through the 64-bit view, in UTF-16 and given
// back in the system's code page; nothing when the entry or value is missing.
std::optional<std::wstring> entryText(HKEY root, const wchar_t* value) {
    HKEY key = nullptr;
    const std::wstring path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\\u5378\u8F7D\u793A\u4F8B";
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return std::nullopt;
    wchar_t data[1024] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return std::nullopt;
    if (type == REG_DWORD) {
        DWORD number = 0;
        std::memcpy(&number, data, sizeof number);
        return std::to_wstring(number);
    }
    return std::wstring(data);
}

bool entryExists() {
    return entryText(HKEY_LOCAL_MACHINE, L"UninstallString").has_value() ||
           entryText(HKEY_CURRENT_USER, L"UninstallString").has_value();
}

void deleteEntry() { deleteUninstallEntry(entryKey); }

InstallSettings packageWith(const std::vector<ZipItem>& items, bool withSection) {
    InstallSettings settings = sampleSettings();
    settings.programArchive = makeZip(items);
    settings.softwareName = name;
    settings.runAfterCommand = "";
    settings.shortcutSpec = "卸载示例\\卸载示例.exe";
    settings.killList = "";
    if (withSection)
        settings.uninstallSection =
            "display-name=卸载示例 2.0\r\nversion=2.0\r\npublisher=示例公司\r\nurl=https://example.com/";
    return settings;
}

const std::vector<ZipItem> firstArchive = {
    {"卸载示例/", "", 0x10},      {"卸载示例/卸载示例.exe", "program"}, {"卸载示例/config.ini", "from the package"},
    {"卸载示例/数据/", "", 0x10}, {"卸载示例/数据/a.txt", "a"},
};

// Installs silently into target; the exit code.
DWORD installSilently(const std::string& root, const std::string& target, const InstallSettings& settings) {
    Process installer = Process::start(writeInstaller(root + "Setup.exe", settings), "/S /NORUN /D=" + target);
    return installer.waitExit(60000);
}

// Installs through the window: the licence accepted, the folder typed, 安 装.
DWORD installThroughTheWindow(const std::string& root, const std::string& target, const InstallSettings& settings) {
    Installer installer = Installer::launch(writeInstaller(root + "Setup.exe", settings));
    if (!installer.waitMainWindow()) return static_cast<DWORD>(-2);
    const HWND accept = installer.control(controlIds::accept);
    click(accept);
    if (!waitText(accept, "安 装")) return static_cast<DWORD>(-3);
    setWindowText(installer.control(controlIds::pathBox), target);
    click(accept);
    const DWORD code = installer.waitExit(60000);
    if (code != 0) savePng(captureWindow(installer.mainWindow()), screenshotPath("uninstall-window-install"));
    return code;
}

// The program of a command line whose program is in double quotes.
std::string programOf(const std::wstring& command) {
    const std::size_t closing = command.find(L'"', 1);
    char path[MAX_PATH] = {};
    WideCharToMultiByte(CP_ACP, 0, command.substr(1, closing - 1).c_str(), -1, path, sizeof path, nullptr, nullptr);
    return path;
}

std::string ansi(const std::wstring& text) {
    char bytes[1024] = {};
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, bytes, sizeof bytes, nullptr, nullptr);
    return bytes;
}

// A message box of any process with this title, whose texts hold `part`.
HWND waitMessageBox(const std::string& title, const std::string& part) {
    HWND found = nullptr;
    waitUntil([&] {
        found = FindWindowA("#32770", title.c_str());
        if (!found) return false;
        for (const std::string& text : messageBoxTexts(found)) {
            if (text.find(part) != std::string::npos) return true;
        }
        return false;
    });
    return found;
}

}  // namespace

// With the section the entry is written and read back in the 64-bit view,
// and the next run proposes the folder; without it nothing of the kind exists.
TEST(Uninstaller, TheSectionLeavesAnUninstallerAndAnEntryAndNothingWithoutIt) {
    struct Case {
        const char* what;
        bool withSection;
    };
    for (const Case c : {Case{"with the section", true}, Case{"without the section", false}}) {
        SCOPED_TRACE(c.what);
        deleteEntry();
        const std::string root = freshFolder(std::string("uninstall entry ") + c.what);
        const std::string target = root + "Apps\\";
        // The window with the section, the silent install without: both hook the step in.
        const InstallSettings settings = packageWith(firstArchive, c.withSection);
        ASSERT_EQ(
            c.withSection ? installThroughTheWindow(root, target, settings) : installSilently(root, target, settings),
            0u);
        const std::string folder = target + name + "\\";
        EXPECT_TRUE(fileExists(folder + "卸载示例.exe"));
        EXPECT_EQ(fileExists(folder + "uninst.exe"), c.withSection);
        EXPECT_EQ(fileExists(folder + "uninst.lst"), c.withSection);
        EXPECT_EQ(entryExists(), c.withSection);
        if (!c.withSection) continue;

        const auto value = [](const wchar_t* v) { return ansi(entryText(HKEY_LOCAL_MACHINE, v).value_or(L"?")); };
        EXPECT_EQ(value(L"DisplayName"), "卸载示例 2.0");
        EXPECT_EQ(value(L"DisplayVersion"), "2.0");
        EXPECT_EQ(value(L"Publisher"), "示例公司");
        EXPECT_EQ(value(L"URLInfoAbout"), "https://example.com/");
        EXPECT_EQ(value(L"InstallLocation"), folder);
        EXPECT_EQ(value(L"UninstallString"), "\"" + folder + "uninst.exe\"");
        EXPECT_EQ(value(L"QuietUninstallString"), "\"" + folder + "uninst.exe\" /S");
        EXPECT_EQ(value(L"DisplayIcon"), folder + "uninst.exe");
        EXPECT_EQ(value(L"NoModify"), "1");
        EXPECT_EQ(value(L"NoRepair"), "1");
        // The installed files and the uninstaller, in KiB rounded up.
        std::size_t bytes = 0;
        for (const char* file : {"卸载示例.exe", "config.ini", "数据\\a.txt", "uninst.exe"})
            bytes += readFile(folder + file).size();
        EXPECT_EQ(value(L"EstimatedSize"), std::to_string((bytes + 1023) / 1024));

        // The uninstaller is the stub without the package: small.
        EXPECT_LT(readFile(folder + "uninst.exe").size(), readFile(root + "Setup.exe").size());

        Installer again = Installer::launch(writeInstaller(root + "Again.exe", packageWith(firstArchive, true)));
        ASSERT_NE(again.waitMainWindow(), nullptr);
        EXPECT_EQ(windowText(again.control(controlIds::pathBox)), target);
        PostMessageA(again.mainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_EQ(again.waitExit(), 0u);
    }
    deleteEntry();
}

namespace {

enum class ListChange { None, Damaged, Missing, NamesWinIni };

struct RemovalCase {
    const char* what;
    bool update;  // installed a second time, with other files, before uninstalling
    ListChange change;
    bool silent;  // the quiet command (/S), else the confirmation is accepted
    DWORD exitCode;
    bool removed;  // the install's files, shortcut, entry and uninstaller are gone
    std::vector<const char*> log = {};  // with /LOG=: what {root}uninstall.log holds (UTF-8), in order
};

}  // namespace

TEST(Uninstaller, RemovesWhatTheInstallMadeAndNothingElse) {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string winIni = std::string(windows) + "\\win.ini";
    if (!fileExists(winIni)) writeFile(winIni, "[fonts]\r\n");
    // A silent install whose entry is below HKLM: the shortcut is on the all-users desktop.
    const std::string link = allUsersDesktop() + name + ".lnk";
    clearPendingRenames();

    const RemovalCase cases[] = {
        {"confirmed through UninstallString", false, ListChange::None, false, 0, true},
        {"quiet, with a log", false, ListChange::None, true, 0, true,
         {u8"卸载文件夹：{folder}", u8"卸载完成。",
          u8"卸载信息：HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\卸载示例（64 位视图）已删除",
          u8"退出代码：0"}},
        {"after an update", true, ListChange::None, true, 0, true},
        {"a list naming win.ini", false, ListChange::NamesWinIni, true, 0, true},
        {"a damaged list", false, ListChange::Damaged, true, 1, false,
         {u8"卸载信息文件 {folder}uninst.lst 缺失或已经损坏，没有删除任何文件。", u8"退出代码：1"}},
        {"a missing list, with the window", false, ListChange::Missing, false, 1, false},
    };
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.what);
        deleteEntry();
        const std::string root = freshFolder(std::string("uninstall ") + c.what);
        const std::string target = root + "Apps\\";
        const std::string folder = target + name + "\\";
        // There before the install: the install replaces it, the uninstaller leaves it.
        CreateDirectoryA(target.c_str(), nullptr);
        CreateDirectoryA(folder.c_str(), nullptr);
        writeFile(folder + "config.ini", "the user's settings");
        ASSERT_EQ(installSilently(root, target, packageWith(firstArchive, true)), 0u);
        if (c.update) {
            ASSERT_EQ(
                installSilently(root, target, packageWith({{"卸载示例/", "", 0x10}, {"卸载示例/新.dll", "new"}}, true)),
                0u);
        }
        ASSERT_TRUE(fileExists(link));
        writeFile(folder + "数据\\mine.txt", "the user's own file");
        if (c.change != ListChange::None) {
            std::string text = readFile(folder + "uninst.lst");
            if (c.change == ListChange::Damaged) {
                text[text.find("a.txt")] = 'b';
            } else if (c.change == ListChange::Missing) {
                text.clear();
            } else {
                std::optional<UninstallList> list = parseUninstallList(GbkText::fromBytes(text));
                ASSERT_TRUE(list.has_value());
                list->files.push_back(winIni.c_str());
                list->files.push_back((folder + "..\\..\\outside.txt").c_str());
                text = formatUninstallList(*list).str();
            }
            if (text.empty()) {
                DeleteFileA((folder + "uninst.lst").c_str());
            } else {
                writeFile(folder + "uninst.lst", text);
            }
        }
        writeFile(root + "outside.txt", "next to the install folder");

        const std::optional<std::wstring> command =
            entryText(HKEY_LOCAL_MACHINE, c.silent ? L"QuietUninstallString" : L"UninstallString");
        ASSERT_TRUE(command.has_value());
        // What earlier uninstalls left in %TEMP%: this one sweeps it.
        const std::vector<std::string> earlierCopies = uninstallerCopies();
        std::string arguments = c.silent ? "/S" : "";
        if (!c.log.empty()) arguments += " /LOG=\"" + root + "uninstall.log\"";
        Process uninstaller = Process::start(programOf(*command), arguments);
        if (!c.silent && !c.removed) {
            // Nothing is deleted, and the message says why.
            const HWND refused = waitMessageBox("卸载程序", "缺失或已经损坏");
            ASSERT_NE(refused, nullptr);
            click(messageBoxButton(refused, IDOK));
        } else if (!c.silent) {
            const HWND confirm = waitMessageBox("卸载示例 2.0 卸载", "确定要完全移除 卸载示例 2.0");
            ASSERT_NE(confirm, nullptr);
            savePng(captureWindow(confirm), screenshotPath("uninstall-confirmation"));
            click(messageBoxButton(confirm, IDYES));
            const HWND done = waitMessageBox("卸载示例 2.0 卸载", "已成功地从您的计算机中移除");
            ASSERT_NE(done, nullptr);
            click(messageBoxButton(done, IDOK));
        }
        EXPECT_EQ(uninstaller.waitExit(60000), c.exitCode);
        EXPECT_FALSE(renamePending()) << "the uninstall scheduled a file operation for the next restart";
        // The copies go once the cleanup step has run (it starts as uninst.exe ends).
        EXPECT_TRUE(waitUntil([&] {
            const std::vector<std::string> now = uninstallerCopies();
            for (const std::string& copy : earlierCopies) {
                if (std::find(now.begin(), now.end(), copy) != now.end()) return false;
            }
            return true;
        })) << "a copy of an earlier uninstall is still in %TEMP%";
        if (!c.log.empty()) {
            const std::string log = readFile(root + "uninstall.log");
            std::size_t at = 0;
            for (const char* expected : c.log) {
                std::string line = expected;
                const std::size_t slot = line.find("{folder}");
                if (slot != std::string::npos) line.replace(slot, 8, utf8(folder));
                const std::size_t found = log.find(line, at);
                EXPECT_NE(found, std::string::npos) << line << "\n" << log;
                if (found != std::string::npos) at = found;
            }
        }

        EXPECT_EQ(fileExists(folder + "卸载示例.exe"), !c.removed);
        EXPECT_EQ(fileExists(folder + "数据\\a.txt"), !c.removed);
        EXPECT_FALSE(fileExists(folder + "新.dll"));
        EXPECT_EQ(fileExists(link), !c.removed);
        EXPECT_EQ(entryExists(), !c.removed);
        // What the install did not make stays: the user's file with its
        // folder, the file that was there before, anything outside.
        EXPECT_TRUE(fileExists(folder + "数据\\mine.txt"));
        EXPECT_TRUE(fileExists(folder + "config.ini"));
        EXPECT_TRUE(fileExists(winIni));
        EXPECT_TRUE(fileExists(root + "outside.txt"));
        // The uninstaller goes last, once it has ended.
        if (c.removed) {
            EXPECT_TRUE(waitUntil([&] { return !fileExists(folder + "uninst.exe"); }));
            EXPECT_FALSE(fileExists(folder + "uninst.lst"));
        } else {
            EXPECT_TRUE(fileExists(folder + "uninst.exe"));
        }
        DeleteFileA(link.c_str());
    }
    deleteEntry();
}

// The last step, which deletes uninst.exe, acts only for the copy the
// uninstaller made: with the token that lies beside that copy. Anything else
// ends with exit code 4 and deletes nothing.
TEST(Uninstaller, TheCleanupStepActsOnlyForTheCopyThatHoldsItsToken) {
    deleteEntry();
    const std::string root = freshFolder("uninstall cleanup token");
    const std::string target = root + "Apps\\";
    const std::string folder = target + name + "\\";
    ASSERT_EQ(installSilently(root, target, packageWith(firstArchive, true)), 0u);
    const std::string uninstaller = folder + "uninst.exe";
    ASSERT_TRUE(fileExists(uninstaller));
    const std::string copyFolder = systemTemporaryFolder() + "onesetup-uninst-42424242424242424242424242424242\\";
    CreateDirectoryA(copyFolder.c_str(), nullptr);
    const std::string copy = copyFolder + "uninst.exe";
    const std::string token = copyFolder + "uninst.token";
    ASSERT_TRUE(CopyFileA(uninstaller.c_str(), copy.c_str(), FALSE));
    writeFile(token, "0123456789abcdef0123456789abcdef");

    struct Attempt {
        const char* what;
        std::string program;
        std::string arguments;
    };
    const Attempt refused[] = {
        {"uninst.exe itself, no token beside it", uninstaller, "/_CLEANUP 0123456789abcdef0123456789abcdef /D=" + folder},
        {"the copy, another token", copy, "/_CLEANUP fedcba9876543210fedcba9876543210 /D=" + folder},
        {"the copy, no token", copy, "/_CLEANUP /D=" + folder},
    };
    for (const Attempt& a : refused) {
        SCOPED_TRACE(a.what);
        EXPECT_EQ(Process::start(a.program, a.arguments).waitExit(), 4u);
        EXPECT_TRUE(fileExists(uninstaller));
        EXPECT_TRUE(fileExists(token));
    }
    EXPECT_EQ(Process::start(copy, "/_CLEANUP 0123456789abcdef0123456789abcdef /D=" + folder).waitExit(), 0u);
    EXPECT_FALSE(fileExists(uninstaller));
    EXPECT_FALSE(fileExists(token));
    DeleteFileA(copy.c_str());
    RemoveDirectoryA(copyFolder.c_str());
    DeleteFileA((allUsersDesktop() + name + ".lnk").c_str());
    deleteEntry();
}

// Installed with /DIR=, the software's own folder is the one named: the
// entry's InstallLocation and commands point into it, and the uninstaller
// removes what the install made there.
TEST(Uninstaller, AProgramFolderInstallIsWhereTheEntryPoints) {
    deleteEntry();
    const std::string root = freshFolder("uninstall program folder");
    const std::string folder = root + "Program Files\\My Tool\\";
    Process installer = Process::start(writeInstaller(root + "Setup.exe", packageWith(firstArchive, true)),
                                       "/S \"/DIR=" + root + "Program Files\\My Tool\"");
    ASSERT_EQ(installer.waitExit(60000), 0u);
    EXPECT_TRUE(fileExists(folder + "卸载示例.exe"));
    EXPECT_TRUE(fileExists(folder + "数据\\a.txt"));
    EXPECT_FALSE(folderExists(folder + name));
    const auto value = [](const wchar_t* v) { return ansi(entryText(HKEY_LOCAL_MACHINE, v).value_or(L"?")); };
    EXPECT_EQ(value(L"InstallLocation"), folder);
    EXPECT_EQ(value(L"QuietUninstallString"), "\"" + folder + "uninst.exe\" /S");

    const std::optional<std::wstring> command = entryText(HKEY_LOCAL_MACHINE, L"QuietUninstallString");
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(Process::start(programOf(*command), "/S").waitExit(60000), 0u);
    EXPECT_FALSE(fileExists(folder + "卸载示例.exe"));
    EXPECT_FALSE(entryExists());
    EXPECT_TRUE(waitUntil([&] { return !folderExists(folder); })) << "the emptied program folder stays";
    EXPECT_FALSE(fileExists(allUsersDesktop() + name + ".lnk"));
}

namespace {

// Every file below folder, with its bytes and attributes, not going into
// links: what must not change outside an install folder.
using FolderState = std::map<std::string, std::pair<std::string, DWORD>>;
void addState(const std::string& folder, FolderState& state) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string item = found.cFileName;
        if (item == "." || item == "..") continue;
        const std::string path = folder + item;
        const DWORD attributes = attributesOf(path);
        state[path] = {(attributes & FILE_ATTRIBUTE_DIRECTORY) ? "" : readFile(path), attributes};
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            addState(path + "\\", state);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}
FolderState stateOf(const std::string& folder) {
    FolderState state;
    addState(folder, state);
    return state;
}

// The archive of firstArchive with a subfolder the links are planted in.
std::vector<ZipItem> archiveWithSubfolder() {
    std::vector<ZipItem> items = firstArchive;
    items.push_back({"卸载示例/sub/", "", 0x10});
    items.push_back({"卸载示例/sub/c.txt", "the package's c.txt"});
    return items;
}

// A folder outside the install: files to lure the uninstaller, one read-only.
void makeOutside(const std::string& outside) {
    CreateDirectoryA(outside.c_str(), nullptr);
    writeFile(outside + "c.txt", "outside c.txt");
    writeFile(outside + "config.ini", "outside config.ini");
    writeFile(outside + "system.dll", "a read-only system file");
    SetFileAttributesA((outside + "system.dll").c_str(), FILE_ATTRIBUTE_READONLY);
}

enum class Plant { SubfolderLink, FolderLink, FileLink, HardLinkToReadOnly };

struct LinkCase {
    const char* what;
    Plant plant;
    DWORD exitCode;
};

}  // namespace

// An attacker who can write into the install folder swaps a part of it for a
// link to a place outside, then waits for an administrator to uninstall.
// Nothing outside changes, in content or attributes.
TEST(Uninstaller, NeverActsThroughLinks) {
    const LinkCase cases[] = {
        // A listed item left as a link: named, and the entry stays for another run.
        {"a subfolder that is a link", Plant::SubfolderLink, 3},
        {"the install folder that is a link", Plant::FolderLink, 1},  // nothing at all is deleted
        {"a listed file that is a link", Plant::FileLink, 3},
        {"a hard link to an outside read-only file", Plant::HardLinkToReadOnly, 3},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        deleteEntry();
        // A link left by an earlier run that stopped half-way goes first.
        const std::string rootName = std::string("uninstall link ") + c.what;
        const std::string earlier = "C:\\onesetup-e2e\\" + rootName + "\\Apps\\" + name;
        for (const std::string& link : {earlier, earlier + "\\sub", earlier + "\\config.ini"}) removeUnixLink(link);
        const std::string root = freshFolder(rootName);
        const std::string target = root + "Apps\\";
        const std::string folder = target + name + "\\";
        const std::string outside = root + "OUT\\";
        ASSERT_EQ(installSilently(root, target, packageWith(archiveWithSubfolder(), true)), 0u);
        makeOutside(outside);
        switch (c.plant) {
            case Plant::SubfolderLink:
                removeTree(folder + "sub");
                ASSERT_TRUE(makeUnixLink(folder + "sub", outside));
                break;
            case Plant::FolderLink:
                // The whole install moved outside, a link in its place.
                ASSERT_TRUE(MoveFileA(folder.substr(0, folder.size() - 1).c_str(), (outside + "moved").c_str()));
                ASSERT_TRUE(makeUnixLink(folder, outside + "moved"));
                break;
            case Plant::FileLink:
                DeleteFileA((folder + "config.ini").c_str());
                ASSERT_TRUE(makeUnixLink(folder + "config.ini", outside + "config.ini"));
                break;
            case Plant::HardLinkToReadOnly:
                DeleteFileA((folder + "数据\\a.txt").c_str());
                ASSERT_TRUE(
                    CreateHardLinkA((folder + "数据\\a.txt").c_str(), (outside + "system.dll").c_str(), nullptr));
                break;
        }
        const FolderState before = stateOf(outside);
        ASSERT_FALSE(before.empty());

        Process uninstaller = Process::start(folder + "uninst.exe", "/S");
        EXPECT_EQ(uninstaller.waitExit(60000), c.exitCode);
        EXPECT_EQ(stateOf(outside), before);
        if (c.plant != Plant::FolderLink) {
            // The rest of the install is gone as usual.
            EXPECT_FALSE(fileExists(folder + "卸载示例.exe"));
            EXPECT_EQ(entryExists(), c.exitCode == 3);
        } else {
            EXPECT_TRUE(entryExists());
        }
        DeleteFileA((allUsersDesktop() + name + ".lnk").c_str());
        for (const std::string& link : {folder, folder + "sub", folder + "config.ini"}) removeUnixLink(link);
    }
    deleteEntry();
}

// The same folder in the list only when it is the same folder: "T鲳" is not
// "T中", whatever a locale's byte fold says (their GBK bytes differ by 0x20).
TEST(Uninstaller, ComparesFoldersExactly) {
    deleteEntry();
    const std::string root = freshFolder("uninstall folder pair");
    const std::string first = root + "T中\\";
    const std::string second = root + "T鲳\\";
    ASSERT_EQ(installSilently(root, first, packageWith(firstArchive, true)), 0u);
    ASSERT_EQ(installSilently(root, second, packageWith(firstArchive, true)), 0u);
    // T鲳's uninstaller finds T中's list beside it.
    writeFile(second + name + "\\uninst.lst", readFile(first + name + "\\uninst.lst"));
    const FolderState before = stateOf(first);

    Process uninstaller = Process::start(second + name + "\\uninst.exe", "/S");
    EXPECT_EQ(uninstaller.waitExit(60000), 1u);
    EXPECT_EQ(stateOf(first), before);
    EXPECT_TRUE(fileExists(second + name + "\\卸载示例.exe"));
    EXPECT_TRUE(entryExists());
    DeleteFileA((allUsersDesktop() + name + ".lnk").c_str());
    deleteEntry();
}

namespace {

struct SpellingCase {
    const char* what;
    std::string folder;  // as given to /D=, {root} for the test's folder
    std::string canonical;
};

}  // namespace

// However the folder is spelled, the list and the entry hold one spelling,
// and the uninstaller started from the folder removes the install.
TEST(Uninstaller, AnyFolderSpellingInstallsAndUninstallsCleanly) {
    const std::string root = freshFolder("uninstall spellings");
    CreateDirectoryA((root + "Long Folder Name").c_str(), nullptr);
    CreateDirectoryA((root + "T9").c_str(), nullptr);
    char shortName[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameA((root + "Long Folder Name").c_str(), shortName, MAX_PATH), 0u);
    const SpellingCase cases[] = {
        {"a doubled backslash", root + "T5b\\\\", root + "T5b\\"},
        {"steps back", root + "T7\\..\\T7x\\..\\T7b", root + "T7b\\"},
        {"a step that stays", root + ".\\T8\\.", root + "T8\\"},
        {"a short name", shortName, root + "Long Folder Name\\"},
        {"slashes", root + "T9/sub", root + "T9\\sub\\"},
    };
    for (const SpellingCase& c : cases) {
        SCOPED_TRACE(c.what);
        deleteEntry();
        Process installer = Process::start(writeInstaller(root + "Setup.exe", packageWith(firstArchive, true)),
                                           "/S /NORUN /D=" + c.folder);
        ASSERT_EQ(installer.waitExit(60000), 0u);
        const std::string folder = c.canonical + name + "\\";
        EXPECT_EQ(ansi(entryText(HKEY_LOCAL_MACHINE, L"UninstallString").value_or(L"?")),
                  "\"" + folder + "uninst.exe\"");
        const std::string list = readFile(folder + "uninst.lst");
        EXPECT_NE(list.find("\r\nfolder=" + folder + "\r\n"), std::string::npos) << list;

        Process uninstaller = Process::start(folder + "uninst.exe", "/S");
        EXPECT_EQ(uninstaller.waitExit(60000), 0u);
        EXPECT_TRUE(waitUntil([&] { return !folderExists(folder); }));
        EXPECT_FALSE(entryExists());
    }
    deleteEntry();
}

// A folder whose name ends with a dot or a space would be stripped by
// Windows: the install is refused before anything is written.
TEST(Uninstaller, AFolderWithATrailingDotOrSpaceIsRefused) {
    const std::string root = freshFolder("uninstall trailing dot");
    for (const std::string& given : {root + "Q11.", root + "Q12 \\Sub", root + "Q13.\\Sub"}) {
        SCOPED_TRACE(given);
        deleteEntry();
        Process installer = Process::start(writeInstaller(root + "Setup.exe", packageWith(firstArchive, true)),
                                           "/S /NORUN /LOG=\"" + root + "setup.log\" /D=" + given);
        EXPECT_EQ(installer.waitExit(60000), 3u);
        for (const char* stripped : {"Q11\\", "Q12\\Sub\\", "Q13\\Sub\\"})
            EXPECT_FALSE(exists(root + stripped + name)) << stripped;
        EXPECT_FALSE(entryExists());
        EXPECT_NE(readFile(root + "setup.log").find(u8"的名称不能以点或空格结尾"), std::string::npos);
    }
}

// Installed into First\, then under the same name into Second\: the entry
// leads to Second\'s uninstaller, so uninstalling First\ leaves it, and says
// so with its exit code.
TEST(Uninstaller, LeavesAnEntryThatLeadsToAnotherInstall) {
    deleteEntry();
    const std::string root = freshFolder("uninstall entry elsewhere");
    ASSERT_EQ(installSilently(root, root + "First\\", packageWith(firstArchive, true)), 0u);
    ASSERT_EQ(installSilently(root, root + "Second\\", packageWith(firstArchive, true)), 0u);
    const std::string second = "\"" + root + "Second\\" + name + "\\uninst.exe\"";

    Process uninstaller = Process::start(root + "First\\" + name + "\\uninst.exe", "/S");
    EXPECT_EQ(uninstaller.waitExit(60000), 5u);
    EXPECT_FALSE(fileExists(root + "First\\" + name + "\\卸载示例.exe"));
    EXPECT_EQ(ansi(entryText(HKEY_LOCAL_MACHINE, L"UninstallString").value_or(L"?")), second);
    EXPECT_TRUE(fileExists(root + "Second\\" + name + "\\卸载示例.exe"));
    DeleteFileA((allUsersDesktop() + name + ".lnk").c_str());
    deleteEntry();
}

// Folders the install made go deepest first, so each is empty in its turn:
// a\b, then a, then the install folder itself.
TEST(Uninstaller, RemovesNestedFoldersItMade) {
    deleteEntry();
    const std::string root = freshFolder("uninstall nested");
    const std::string folder = root + "Apps\\" + name + "\\";
    const std::vector<ZipItem> nested = {
        {"卸载示例/", "", 0x10},
        {"卸载示例/a/", "", 0x10},
        {"卸载示例/a/b/", "", 0x10},
        {"卸载示例/a/b/c.txt", "c"},
    };
    ASSERT_EQ(installSilently(root, root + "Apps\\", packageWith(nested, true)), 0u);
    ASSERT_TRUE(fileExists(folder + "a\\b\\c.txt"));

    Process uninstaller = Process::start(folder + "uninst.exe", "/S");
    EXPECT_EQ(uninstaller.waitExit(60000), 0u);
    EXPECT_FALSE(folderExists(folder + "a\\b"));
    EXPECT_FALSE(folderExists(folder + "a"));
    EXPECT_TRUE(waitUntil([&] { return !folderExists(folder); }));
    DeleteFileA((allUsersDesktop() + name + ".lnk").c_str());
    deleteEntry();
}
