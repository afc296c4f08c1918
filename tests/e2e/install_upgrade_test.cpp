// Installing where the software already is: the folder an earlier install
// left in the list of installed programs.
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

TEST(DefaultFolder, ProposesTheFolderOfAnExistingInstallationFromThe64BitView) {
    const std::string apps = freshFolder("apps");  // C:\onesetup-e2e\apps\ .
    CreateDirectoryA((apps + "Sample").c_str(), nullptr);
    const std::string base = "C:\\Program Files (x86)";
    ASSERT_TRUE(folderExists("C:\\Program Files"));
    ASSERT_TRUE(folderExists(base));

    struct Case {
        const char* what;
        std::string softwareName;
        REGSAM view;  // 0: no entry
        std::string uninstallString;
        std::string proposed;
    };
    const Case cases[] = {
        {"no entry: the 32-bit Program Files wins", "Sample", 0, "", base},
        {"an entry whose folder exists", "Sample", KEY_WOW64_64KEY, apps + "Sample\\uninst.exe", apps},
        {"an entry whose folder is gone", "Gone", KEY_WOW64_64KEY, apps + "Gone\\uninst.exe", base},
        {"a command in double quotes", "Sample", KEY_WOW64_64KEY, "\"" + apps + "Sample\\uninst.exe\" /S", apps},
        {"an entry in the 32-bit view only", "Sample", KEY_WOW64_32KEY, apps + "Sample\\uninst.exe", base},
    };
    const std::string folder = freshFolder("default folder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<UninstallEntry> entry;
        if (c.view) {
            entry.emplace(c.softwareName, c.view, c.uninstallString);
            ASSERT_TRUE(entry->created());
        }
        InstallSettings settings = packageWith(sampleSettings().programArchive);
        settings.softwareName = c.softwareName.c_str();
        Installer installer = Installer::launch(writeSetup(folder, settings));
        ASSERT_NE(installer.waitMainWindow(), nullptr);
        EXPECT_EQ(windowText(installer.control(onesetup::controlIds::pathBox)), c.proposed);
        PostMessageA(installer.mainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_EQ(installer.waitExit(), 0u);
    }
}

namespace {

// A package of `software` at `version` with the uninstall section: app.txt
// holding `content`, and a file named after the version, in its one folder.
InstallSettings versioned(const std::string& software, const std::string& version, const std::string& content) {
    InstallSettings settings = packageWith(makeZip({
        {software + "/", "", 0x10},
        {software + "/app.txt", content},
        {software + "/" + version + ".txt", version},
    }));
    settings.softwareName = software.c_str();
    settings.runAfterCommand = "";
    settings.killList = "";
    settings.shortcutSpec = "";  // <software>.lnk
    settings.uninstallSection = ("display-name=" + software + "\r\nversion=" + version).c_str();
    return settings;
}

// A value of the software's entry (64-bit view, below HKLM or else HKCU), in
// the system's code page; a number as its decimal text. Nothing when missing.
std::optional<std::string> entryValue(const std::string& software, const char* value) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, (uninstallKeys + software).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
            ERROR_SUCCESS)
            continue;
        char data[1024] = {};
        DWORD size = sizeof data - 1;
        DWORD type = 0;
        const LONG result = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS) return std::nullopt;
        if (type == REG_DWORD) {
            DWORD number = 0;
            std::memcpy(&number, data, sizeof number);
            return std::to_string(number);
        }
        return std::string(data);
    }
    return std::nullopt;
}

void deleteEntryOf(const std::string& software) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        RegDeleteKeyExA(root, (uninstallKeys + software).c_str(), KEY_WOW64_64KEY, 0);
}

// Runs a Setup.exe with these arguments; its exit code.
DWORD runSetup(const std::string& setup, const std::string& arguments) {
    Process installer = Process::start(setup, arguments);
    return installer.waitExit(60000);
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// winget upgrade runs the new Setup.exe with /S and no folder: it goes where
// the software is, even when that was a folder given with /DIR=, and the one
// uninstaller then removes it all. A folder given that is not the recorded
// one is said in the log.
TEST(Upgrade, AnInstallGivenNoFolderGoesWhereTheEntryRecords) {
    const std::string software = "UpgradeFolder";
    deleteEntryOf(software);
    const char* const defaultBases[] = {"C:\\Program Files (x86)\\", "C:\\Program Files\\", "C:\\"};
    for (const char* base : defaultBases) removeTree(base + software);
    const std::string root = freshFolder("upgrade recorded folder");
    const std::string program = root + "Tools\\MyApp\\";
    const std::string v1 = writeSetup(root, versioned(software, "1.0", "one"), "Setup-v1.exe");
    const std::string v2 = writeSetup(root, versioned(software, "2.0", "two"), "Setup-v2.exe");
    ASSERT_EQ(runSetup(v1, "/S /NOSHORTCUT \"/DIR=" + program + "\""), 0u);
    ASSERT_EQ(runSetup(v2, "/S /NOSHORTCUT /LOG=\"" + root + "v2.log\""), 0u);

    EXPECT_EQ(readFile(program + "app.txt"), "two");
    EXPECT_TRUE(fileExists(program + "2.0.txt"));
    for (const char* base : defaultBases) EXPECT_FALSE(folderExists(base + software)) << "a second copy in " << base;
    EXPECT_EQ(entryValue(software, "InstallLocation"), program);
    EXPECT_EQ(entryValue(software, "DisplayVersion"), "2.0");
    const std::string log = readFile(root + "v2.log");
    EXPECT_NE(log.find(u8"已安装：" + program + u8"（版本 1.0）"), std::string::npos) << log;
    EXPECT_NE(log.find(u8"安装文件夹：" + program), std::string::npos) << log;

    EXPECT_EQ(runSetup(program + "uninst.exe", "/S"), 0u);
    EXPECT_TRUE(waitUntil([&] { return !folderExists(program); })) << "left: " << program;
    EXPECT_FALSE(entryValue(software, "UninstallString").has_value());

    // Told another folder, it goes there, and the log says where the other copy is.
    ASSERT_EQ(runSetup(v1, "/S /NOSHORTCUT /D=" + root + "First"), 0u);
    ASSERT_EQ(runSetup(v2, "/S /NOSHORTCUT /LOG=\"" + root + "elsewhere.log\" /D=" + root + "Second"), 0u);
    EXPECT_EQ(readFile(root + "Second\\" + software + "\\app.txt"), "two");
    const std::string elsewhere = readFile(root + "elsewhere.log");
    EXPECT_NE(elsewhere.find(u8"注意：已安装的一份在 " + root + "First\\" + software + "\\"), std::string::npos)
        << elsewhere;
    deleteEntryOf(software);
}

// Windows compares folder names without case: an upgrade told C:\APPS after
// an install into c:\apps is the same install, and one uninstall removes it.
TEST(Upgrade, FolderSpellingsThatDifferInCaseAreOneInstall) {
    const std::string software = "UpgradeCase";
    deleteEntryOf(software);
    const std::string root = freshFolder("upgrade case");
    ASSERT_EQ(runSetup(writeSetup(root, versioned(software, "1.0", "one"), "Setup-v1.exe"),
                       "/S /NOSHORTCUT /D=" + lowerCase(root) + "apps"),
              0u);
    ASSERT_EQ(runSetup(writeSetup(root, versioned(software, "2.0", "two"), "Setup-v2.exe"),
                       "/S /NOSHORTCUT /D=" + upperCase(root) + "APPS"),
              0u);
    const std::string folder = root + "apps\\" + software + "\\";
    ASSERT_TRUE(fileExists(folder + "1.0.txt"));
    ASSERT_TRUE(fileExists(folder + "2.0.txt"));

    EXPECT_EQ(runSetup(folder + "uninst.exe", "/S"), 0u);
    EXPECT_TRUE(waitUntil([&] { return !folderExists(folder); }))
        << "left: " << (fileExists(folder + "1.0.txt") ? "1.0.txt" : "") << " "
        << (fileExists(folder + "app.txt") ? "app.txt" : "");
    EXPECT_FALSE(entryValue(software, "UninstallString").has_value());
    deleteEntryOf(software);
}

// An older package over a newer install: refused unattended unless allowed,
// with its own exit code; versions compare as numbers.
TEST(Upgrade, ANewerVersionInstalledIsKeptUnlessADowngradeIsAllowed) {
    struct Case {
        const char* installed;
        const char* package;
        const char* switches;
        DWORD exitCode;
        const char* versionAfter;
        const char* logLine;  // UTF-8, empty: not looked at
    };
    const Case cases[] = {
        {"2.0", "1.0", "", 8, "2.0", u8"已安装较新的版本 2.0（这个安装包是 1.0），没有安装"},
        {"2.0", "1.0", "/ALLOWDOWNGRADE ", 0, "1.0", u8"按 /ALLOWDOWNGRADE 安装较旧的版本 1.0"},
        {"1.9", "1.10", "", 0, "1.10", ""},
        {"2.0", "2.0", "", 0, "2.0", ""},
    };
    const std::string software = "UpgradeOrder";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " then " + c.package + " " + c.switches);
        deleteEntryOf(software);
        const std::string root = freshFolder("upgrade order");
        ASSERT_EQ(runSetup(writeSetup(root, versioned(software, c.installed, "installed"), "Setup-old.exe"),
                           "/S /NOSHORTCUT /D=" + root + "apps"),
                  0u);
        const std::string log = root + "setup.log";
        EXPECT_EQ(runSetup(writeSetup(root, versioned(software, c.package, "package")),
                           std::string("/S /NOSHORTCUT ") + c.switches + "/LOG=\"" + log + "\""),
                  c.exitCode);
        EXPECT_EQ(entryValue(software, "DisplayVersion"), c.versionAfter);
        EXPECT_EQ(readFile(root + "apps\\" + software + "\\app.txt"), c.exitCode == 0 ? "package" : "installed");
        EXPECT_NE(readFile(log).find(c.logLine), std::string::npos) << readFile(log);
    }
    deleteEntryOf(software);
}

// The window asks before it installs an older version; 否 leaves all as it
// was and the page ready, 是 installs.
TEST(Upgrade, TheWindowAsksBeforeInstallingAnOlderVersion) {
    const std::string software = "UpgradeAsk";
    deleteEntryOf(software);
    const std::string root = freshFolder("upgrade ask");
    ASSERT_EQ(runSetup(writeSetup(root, versioned(software, "2.0", "two"), "Setup-v2.exe"),
                       "/S /NOSHORTCUT /D=" + root + "apps"),
              0u);
    InstallPage page(writeSetup(root, versioned(software, "1.0", "one"), "Setup-v1.exe"));
    ASSERT_TRUE(page.ready());
    EXPECT_EQ(windowText(page.pathBox), root + "apps\\");

    page.install(std::nullopt);
    HWND box = page.installer.waitWindow("#32770");
    ASSERT_NE(box, nullptr) << "no question";
    std::string texts;
    for (const std::string& text : messageBoxTexts(box)) texts += text;
    EXPECT_NE(texts.find("已安装较新的版本 2.0"), std::string::npos) << texts;
    savePng(captureWindow(box), screenshotPath("install-downgrade-question"));
    click(messageBoxButton(box, IDNO));
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(box); }));
    EXPECT_TRUE(isEnabled(page.accept));
    EXPECT_TRUE(page.installer.running());
    EXPECT_EQ(readFile(root + "apps\\" + software + "\\app.txt"), "two");

    page.install(std::nullopt);
    box = page.installer.waitWindow("#32770");
    ASSERT_NE(box, nullptr) << "no question the second time";
    click(messageBoxButton(box, IDYES));
    EXPECT_EQ(page.installer.waitExit(60000), 0u);
    EXPECT_EQ(readFile(root + "apps\\" + software + "\\app.txt"), "one");
    EXPECT_EQ(entryValue(software, "DisplayVersion"), "1.0");
    DeleteFileA((desktopFolder() + software + ".lnk").c_str());
    deleteEntryOf(software);
}

// Installed with /DIR= into a folder of another name, the window proposes
// that folder itself and installs into it.
TEST(Upgrade, TheWindowProposesAndInstallsIntoARecordedProgramFolder) {
    const std::string software = "UpgradeWindow";
    deleteEntryOf(software);
    const std::string root = freshFolder("upgrade window");
    const std::string program = root + "Tools\\MyApp\\";
    ASSERT_EQ(runSetup(writeSetup(root, versioned(software, "1.0", "one"), "Setup-v1.exe"),
                       "/S /NOSHORTCUT \"/DIR=" + program + "\""),
              0u);
    InstallPage page(writeSetup(root, versioned(software, "2.0", "two"), "Setup-v2.exe"));
    ASSERT_TRUE(page.ready());
    EXPECT_EQ(windowText(page.pathBox), program);
    page.install(std::nullopt);
    EXPECT_EQ(page.installer.waitExit(60000), 0u);
    EXPECT_EQ(readFile(program + "app.txt"), "two");
    EXPECT_FALSE(folderExists(program + software));
    EXPECT_EQ(entryValue(software, "InstallLocation"), program);
    DeleteFileA((desktopFolder() + software + ".lnk").c_str());
    deleteEntryOf(software);
}

// The Programs list's size is what the install put on disk: every installed
// file and the uninstaller, in KiB rounded up.
TEST(Upgrade, TheEntrysSizeCountsTheInstalledFilesAndTheUninstaller) {
    const std::string software = "UpgradeSize";
    deleteEntryOf(software);
    const std::string root = freshFolder("upgrade size");
    InstallSettings settings = versioned(software, "1.0", std::string(300000, 'x'));
    ASSERT_EQ(runSetup(writeSetup(root, settings), "/S /NOSHORTCUT /D=" + root + "apps"), 0u);
    const std::string folder = root + "apps\\" + software + "\\";
    std::uint64_t bytes = 0;
    for (const char* file : {"app.txt", "1.0.txt", "uninst.exe"}) bytes += readFile(folder + file).size();
    EXPECT_EQ(entryValue(software, "EstimatedSize"), std::to_string((bytes + 1023) / 1024));
    deleteEntryOf(software);
}
