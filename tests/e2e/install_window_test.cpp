// Installing through the window with the real installer under Wine: "安 装"
// on the install page ends the listed processes, unpacks the archive into the
// chosen folder, logs every step, puts the shortcut on the desktop, starts the
// installed program and ends with exit code 0; failures end in the advice
// block and the error page.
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

TEST(Install, UnpacksIntoAFolderWithSpacesAndStartsTheProgramWithItsArguments) {
    const std::string root = freshFolder("install success");
    const std::string setupFolder = root + "Setup Folder\\";
    const std::string target = root + "My Apps\\Sample Suite\\";
    CreateDirectoryA(setupFolder.c_str(), nullptr);
    CreateDirectoryA((root + "My Apps").c_str(), nullptr);
    CreateDirectoryA(target.c_str(), nullptr);
    // Decoys at the shorter prefixes of the unquoted command line
    // "...\My Apps\Sample Suite\Sample\Sample.exe 2 ...": neither may start.
    const std::string decoys[] = {placeRecorder(root + "My.exe"), placeRecorder(root + "My Apps\\Sample.exe")};

    const std::uint32_t t1 = 0x52CF5A8F;  // 2021-06-15 11:20:30
    const std::uint32_t t2 = 0x4F211000;  // 2019-09-01 02:00:00
    const std::uint32_t t3 = 0x56E47BC0;  // 2023-07-04 15:30:00
    InstallSettings settings = packageWith(makeZip({
        {"Sample/", "", 0x10},
        {"Sample/Sample.exe", recorderBytes(), 0x20, t1},
        {"Sample/data/", "", 0x10},
        {"Sample/data/说明.txt", "示例文字\r\n", 0x20, t2},
        {"Sample/data/read-only.txt", "read only", 0x21, t3},
        {"Sample/data/hidden.txt", "hidden", 0x22, t3, 0},
    }));
    settings.runAfterCommand = "Sample\\Sample.exe 2 \"two words\"";
    settings.shortcutSpec = "Sample\\Sample.exe|示例 快捷|示例软件的说明";
    const std::string link = desktopFolder() + "示例 快捷.lnk";
    DeleteFileA(link.c_str());
    installUrlRecorder();

    InstallPage page(writeSetup(setupFolder, settings));
    ASSERT_TRUE(page.ready());
    // A path that ends with a backslash gets no second one: the command line
    // and the shortcut below hold the paths exactly.
    page.install(target);
    EXPECT_EQ(page.waitLog(successLines.back()), logOf(successLines));
    EXPECT_EQ(page.installer.waitExit(), 0u);

    expectFile(target + "Sample\\Sample.exe", recorderBytes(), t1);
    expectFile(target + "Sample\\data\\说明.txt", "示例文字\r\n", t2);
    expectFile(target + "Sample\\data\\read-only.txt", "read only", t3);
    expectFile(target + "Sample\\data\\hidden.txt", "hidden", t3);
    EXPECT_FALSE(fileExists(target + "Sample安装包文件.zip"));

    std::optional<LinkContents> shortcut = readLink(link);
    ASSERT_TRUE(shortcut.has_value()) << link;
    EXPECT_EQ(shortcut->target, target + "Sample\\Sample.exe");
    EXPECT_EQ(shortcut->description, "示例软件的说明");

    const std::string program = target + "Sample\\Sample.exe";
    ASSERT_TRUE(waitUntil([&] { return !launchRecords(program).empty(); })) << "the installed program never started";
    std::vector<LaunchRecord> records = launchRecords(program);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].arguments, (std::vector<std::string>{"2", "two words"}));
    EXPECT_EQ(records[0].commandLine, "\"" + program + "\" 2 \"two words\"");
    EXPECT_EQ(records[0].folder + "\\", setupFolder);
    for (const std::string& decoy : decoys) EXPECT_FALSE(fileExists(decoy + ".log")) << decoy << " was started";
    EXPECT_TRUE(recordedUrls().empty());

    DeleteFileA(link.c_str());
}

TEST(Install, DefaultShortcutReplacesTheOldOneAndAnEmptyRunAfterCommandStartsNothing) {
    const std::string root = freshFolder("install defaults");
    // Wine's folder dialog finds a folder given by path two levels below a
    // drive, not deeper.
    std::string chosen = freshFolder("Chosen Folder");
    chosen.pop_back();
    InstallSettings settings = packageWith(makeZip({
        {"Sample/", "", 0x10},
        {"Sample/Sample.exe", recorderBytes(), 0x20},
    }));
    settings.shortcutSpec = "";
    settings.runAfterCommand = "";
    const std::string link = desktopFolder() + "Sample.lnk";
    ASSERT_TRUE(writeFile(link, "an older shortcut of the same name"));

    InstallPage page(writeSetup(root, settings));
    ASSERT_TRUE(page.ready());
    // The folder is chosen in the folder dialog.
    ASSERT_NE(page.browse, nullptr);
    click(page.browse);
    HWND dialog = page.installer.waitWindow("#32770");
    ASSERT_NE(dialog, nullptr) << "no folder dialog";
    ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(dialog) != FALSE; }));
    ASSERT_TRUE(selectInFolderDialog(page.installer.id(), dialog, chosen));
    // Taken once the tree shows the chosen folder, so the dialog has painted.
    savePng(captureWindow(dialog), screenshotPath("install-folder-dialog"));
    click(GetDlgItem(dialog, IDOK));
    ASSERT_TRUE(waitText(page.pathBox, chosen)) << windowText(page.pathBox);

    page.install(std::nullopt);
    EXPECT_EQ(page.waitLog(successLines.back()), logOf(successLines));
    EXPECT_EQ(page.installer.waitExit(), 0u);

    const std::string program = chosen + "\\Sample\\Sample.exe";
    EXPECT_TRUE(fileExists(program));
    std::optional<LinkContents> shortcut = readLink(link);
    ASSERT_TRUE(shortcut.has_value());
    EXPECT_EQ(shortcut->target, program);
    EXPECT_EQ(shortcut->description, "Sample - 桌面快捷图标");
    EXPECT_FALSE(fileExists(program + ".log")) << "an empty run-after command started the program";

    DeleteFileA(link.c_str());
}

// A folder that cannot be made (its parent is a file).
TEST(InstallFailure, AFolderThatCannotBeMadeGivesTheAdviceBlockOpensTheErrorPageAndAllowsNoRetry) {
    const std::string root = freshFolder("install missing folder");
    writeFile(root + "file.txt", "a file, not a folder");
    InstallSettings settings = packageWith(sampleSettings().programArchive);
    installUrlRecorder();

    InstallPage page(writeSetup(root, settings));
    ASSERT_TRUE(page.ready());
    page.install(root + "file.txt\\does not exist");
    std::vector<std::string> lines = {"正在准备安装。。。", "正在提取文件失败！"};
    for (const std::string& line : adviceLines()) lines.push_back(line);
    EXPECT_EQ(page.waitLog(lines.back()), logOf(lines));
    EXPECT_TRUE(waitUntil([] { return !recordedUrls().empty(); })) << "the error page was not opened";
    EXPECT_EQ(recordedUrls(), std::vector<std::string>{errorPage});
    EXPECT_FALSE(isEnabled(page.accept));
    EXPECT_FALSE(folderExists(root + "file.txt\\does not exist"));
    savePng(captureWindow(page.installer.mainWindow()), screenshotPath("install-missing-folder"));

    // A second click, handled before SendMessage returns, starts nothing:
    // a second sequence would begin by emptying the log.
    setWindowText(page.content, "marker");
    DWORD_PTR result = 0;
    SendMessageTimeoutA(page.accept, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 20000, &result);
    EXPECT_EQ(windowText(page.content), "marker");
    EXPECT_TRUE(page.installer.running());

    click(page.reject);
    EXPECT_EQ(page.installer.waitExit(), 0u);
}

// A folder that is not there yet is made with its parents, as the silent
// install makes it.
TEST(Install, MakesAMissingFolderWithItsParents) {
    const std::string root = freshFolder("install makes folder");
    InstallSettings settings = packageWith(sampleSettings().programArchive);
    settings.runAfterCommand = "";
    InstallPage page(writeSetup(root, settings));
    ASSERT_TRUE(page.ready());
    page.install(root + "New Parent\\New Folder");
    EXPECT_EQ(page.waitLog(successLines.back()), logOf(successLines));
    EXPECT_EQ(page.installer.waitExit(), 0u);
    EXPECT_EQ(readFile(root + "New Parent\\New Folder\\Sample\\readme.txt"), "hello");
    DeleteFileA((desktopFolder() + "Sample.lnk").c_str());
}

TEST(InstallFailure, AnArchiveTheExtractorRejectsIsReportedWithItsCodeAndDeleted) {
    const std::string root = freshFolder("install rejected archive");
    const std::string target = root + "Target";
    CreateDirectoryA(target.c_str(), nullptr);
    InstallSettings settings = packageWith(ByteSet::copyOf(std::string("this is no ZIP archive at all, only text")));
    installUrlRecorder();

    InstallPage page(writeSetup(root, settings));
    ASSERT_TRUE(page.ready());
    page.install(target);
    std::vector<std::string> lines = {"正在准备安装。。。", "正在提取文件。。。", "正在解压文件。。。",
                                      "正在解压文件失败！错误代码：0"};
    for (const std::string& line : adviceLines()) lines.push_back(line);
    EXPECT_EQ(page.waitLog(lines.back()), logOf(lines));
    EXPECT_TRUE(waitUntil([] { return !recordedUrls().empty(); })) << "the error page was not opened";
    EXPECT_EQ(recordedUrls(), std::vector<std::string>{errorPage});
    EXPECT_FALSE(fileExists(target + "\\Sample安装包文件.zip"));
    EXPECT_FALSE(isEnabled(page.accept));

    click(page.reject);
    EXPECT_EQ(page.installer.waitExit(), 0u);
}

TEST(Install, AnEmptyPathBoxInstallsAtTheRootOfTheInstallersDrive) {
    const std::string root = freshFolder("install drive root");
    MappedDrive drive('o', root);
    ASSERT_TRUE(drive.defined());
    CreateDirectoryA("O:\\setup", nullptr);
    InstallSettings settings = packageWith(sampleSettings().programArchive);
    settings.runAfterCommand = "";

    InstallPage page(writeSetup("O:\\setup\\", settings));
    ASSERT_TRUE(page.ready());
    page.install(std::string());
    EXPECT_EQ(page.waitLog(successLines.back()), logOf(successLines));
    EXPECT_EQ(page.installer.waitExit(), 0u);

    EXPECT_EQ(readFile(root + "Sample\\readme.txt"), "hello");
    EXPECT_FALSE(fileExists(root + "Sample安装包文件.zip"));
    EXPECT_FALSE(fileExists("C:\\Sample安装包文件.zip"));
    EXPECT_FALSE(folderExists("C:\\Sample"));
    DeleteFileA((desktopFolder() + "Sample.lnk").c_str());
}

TEST(Install, EndsTheListedProcessesButNeverItself) {
    const std::string root = freshFolder("install ends processes");
    const std::string target = root + "Target";
    CreateDirectoryA(target.c_str(), nullptr);
    CreateDirectoryA((root + "running").c_str(), nullptr);
    const std::string sample = placeRecorder(root + "running\\Sample.exe");
    const std::string tool = placeRecorder(root + "running\\Tool.exe");
    const std::string namesake = placeRecorder(root + "running\\KillSetup.exe");
    Process samples[] = {Process::start(sample, "--stay"), Process::start(sample, "--stay")};
    Process toolProcess = Process::start(tool, "--stay");
    Process namesakeProcess = Process::start(namesake, "--stay");
    // Every helper is up before the installer takes its snapshot.
    ASSERT_TRUE(waitUntil([&] {
        return launchRecords(sample).size() == 2 && !launchRecords(tool).empty() && !launchRecords(namesake).empty();
    }));

    InstallSettings settings = packageWith(sampleSettings().programArchive);
    settings.runAfterCommand = "";
    // " Tool.exe" begins with a space and names nothing.
    settings.killList = "Sample.exe, Tool.exe,KillSetup.exe";
    InstallPage page(writeSetup(root, settings, "KillSetup.exe"));
    ASSERT_TRUE(page.ready());
    page.install(target);

    for (Process& p : samples) EXPECT_EQ(p.waitExit(), 0u) << "Sample.exe was not ended";
    EXPECT_EQ(namesakeProcess.waitExit(), 0u) << "another KillSetup.exe was not ended";
    // The installer went on to the end of the install.
    EXPECT_EQ(page.waitLog(successLines.back()), logOf(successLines));
    EXPECT_EQ(page.installer.waitExit(), 0u);
    EXPECT_TRUE(fileExists(target + "\\Sample\\readme.txt"));
    EXPECT_TRUE(toolProcess.running());
    DeleteFileA((desktopFolder() + "Sample.lnk").c_str());
}

TEST(Install, NamesMatchTheRunningExecutableExactly) {
    const std::string root = freshFolder("install exact names");
    const std::string target = root + "Target";
    CreateDirectoryA(target.c_str(), nullptr);
    const std::string sample = placeRecorder(root + "Sample.exe");
    Process running = Process::start(sample, "--stay");
    ASSERT_TRUE(waitUntil([&] { return !launchRecords(sample).empty(); }));

    InstallSettings settings = packageWith(sampleSettings().programArchive);
    settings.runAfterCommand = "";
    settings.killList = "sample.exe,C:\\Sample.exe,,Sample";
    InstallPage page(writeSetup(root, settings));
    ASSERT_TRUE(page.ready());
    page.install(target);
    EXPECT_EQ(page.installer.waitExit(), 0u);
    EXPECT_TRUE(running.running()) << "Sample.exe was ended by a name that differs";
    DeleteFileA((desktopFolder() + "Sample.lnk").c_str());
}

TEST(Install, ClosingTheWindowDuringTheWaitEndsWithZeroAndLeavesNoArchive) {
    const std::string root = freshFolder("install closed");
    const std::string target = root + "Target";
    CreateDirectoryA(target.c_str(), nullptr);
    InstallPage page(writeSetup(root, packageWith(sampleSettings().programArchive)));
    ASSERT_TRUE(page.ready());
    page.install(target);
    ASSERT_EQ(page.waitLog("正在准备安装。。。"), logOf({"正在准备安装。。。"}));
    PostMessageA(page.installer.mainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(page.installer.waitExit(), 0u);
    EXPECT_FALSE(fileExists(target + "\\Sample安装包文件.zip"));
    EXPECT_FALSE(folderExists(target + "\\Sample"));
}

// --- DLLs left in the installer's folder ---

namespace {

// An installer is run from Downloads, where anything may lie. Neither name
// is a known DLL, so Windows looks for each in the program's folder first
// unless the program restricts the search: comctl32 is the one the installer
// itself needs, uxtheme the one the system's user32 loads on its behalf once
// its window is up. Under Wine the shortcut, the folder dialog and
// ShellExecute load no further DLL into the installer (on Windows they do,
// and the same restriction covers them); and Wine finds the imports of its
// own DLLs (msimg32, which its comctl32 imports) along the unrestricted
// search path, where Windows searches the system folder only, so those
// names cannot be tried here.
const char* const plantedDlls[] = {"comctl32.dll", "uxtheme.dll"};

// Wine told to take these names from a program's folder when they are
// there, as Windows does, rather than its own built-in copies: Wine's
// per-program load order (HKCU\Software\Wine\AppDefaults\<program>\DllOverrides,
// the registry form of WINEDLLOVERRIDES=name=n,b, which a program started
// from here would not pass on). For the named programs only, until destroyed.
class PreferPlantedDlls {
public:
    explicit PreferPlantedDlls(std::vector<std::string> programs) : programs_(std::move(programs)) {
        for (const std::string& program : programs_) {
            HKEY key = nullptr;
            if (RegCreateKeyExA(HKEY_CURRENT_USER, (appDefaults + program + "\\DllOverrides").c_str(), 0, nullptr, 0,
                                KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
                continue;
            for (const char* dll : plantedDlls) {
                const std::string name(dll, std::strlen(dll) - 4);  // without ".dll"
                written_ +=
                    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"),
                                   sizeof "native,builtin") == ERROR_SUCCESS;
            }
            RegCloseKey(key);
        }
    }
    ~PreferPlantedDlls() {
        for (const std::string& program : programs_) RegDeleteTreeA(HKEY_CURRENT_USER, (appDefaults + program).c_str());
    }
    PreferPlantedDlls(const PreferPlantedDlls&) = delete;
    PreferPlantedDlls& operator=(const PreferPlantedDlls&) = delete;
    bool set() const { return written_ == programs_.size() * std::size(plantedDlls); }

private:
    static constexpr const char* appDefaults = "Software\\Wine\\AppDefaults\\";
    std::vector<std::string> programs_;
    std::size_t written_ = 0;
};

}  // namespace

TEST(Install, LoadsNoDllFromTheInstallersFolder) {
    const std::string root = freshFolder("planted dlls");
    const std::string downloads = root + "Downloads\\";
    const std::string target = root + "Target\\";
    CreateDirectoryA(downloads.c_str(), nullptr);
    CreateDirectoryA(target.c_str(), nullptr);
    for (const char* dll : plantedDlls)
        ASSERT_TRUE(CopyFileA((programFolder() + "dll-recorder.dll").c_str(), (downloads + dll).c_str(), FALSE));
    const std::string setupName = "DownloadedSetup.exe";
    PreferPlantedDlls prefer({"probe.exe", setupName});
    ASSERT_TRUE(prefer.set());

    // The trap works: a program in that folder that loads the names gets the
    // planted copies, and each records it.
    std::string loads;
    for (const char* dll : plantedDlls) loads += std::string(" --load ") + dll;
    Process probe = Process::start(placeRecorder(downloads + "probe.exe"), loads, downloads);
    ASSERT_EQ(probe.waitExit(), 0u);
    for (const char* dll : plantedDlls) {
        const std::string log = downloads + dll + ".log";
        ASSERT_EQ(readFile(log), downloads + "probe.exe\r\n") << dll << " was not loaded from the folder";
        DeleteFileA(log.c_str());
    }

    InstallSettings settings = packageWith(makeZip({
        {"Sample/", "", 0x10},
        {"Sample/Sample.exe", recorderBytes(), 0x20},
    }));
    settings.runAfterCommand = "Sample\\Sample.exe";
    settings.shortcutSpec = "Sample\\Sample.exe|示例 预置|";
    const std::string link = desktopFolder() + "示例 预置.lnk";
    DeleteFileA(link.c_str());

    // The whole install, the folder dialog included, succeeds as anywhere else...
    const std::string program = target + "Sample\\Sample.exe";
    auto install = [&] {
        InstallPage page(writeSetup(downloads, settings, setupName));
        ASSERT_TRUE(page.ready());
        ASSERT_NE(page.browse, nullptr);
        click(page.browse);
        HWND dialog = page.installer.waitWindow("#32770");
        ASSERT_NE(dialog, nullptr) << "no folder dialog";
        click(GetDlgItem(dialog, IDCANCEL));
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); }));
        page.install(target);
        EXPECT_EQ(page.waitLog(successLines.back()), logOf(successLines));
        EXPECT_EQ(page.installer.waitExit(), 0u);
    };
    install();
    EXPECT_TRUE(fileExists(program));
    EXPECT_TRUE(readLink(link).has_value()) << link;
    EXPECT_TRUE(waitUntil([&] { return !launchRecords(program).empty(); })) << "the installed program never started";

    // ...and, whatever happened above, loaded no DLL from the installer's folder.
    for (const char* dll : plantedDlls) {
        const std::string log = downloads + dll + ".log";
        EXPECT_FALSE(fileExists(log)) << dll << " planted beside the installer was loaded by: " << readFile(log);
    }
    DeleteFileA(link.c_str());
}
