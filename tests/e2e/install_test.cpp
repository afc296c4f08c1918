// Installing with the real installer under Wine: "安 装" on the install page
// ends the listed processes, unpacks the archive into the chosen folder,
// logs every step, puts the shortcut on the desktop, starts the installed
// program and ends with exit code 0; failures end in the advice block and
// the error page. Also the folder proposed at start.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <winioctl.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "tests/e2e/driver.h"
#include "ui/control_ids.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

const char* const errorPage = "https://onesetup.example/install-help";
const char* const uninstallKeys = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The StatusLog holding exactly these lines.
std::string logOf(const std::vector<std::string>& lines) {
    std::string log;
    for (const std::string& line : lines) log += line + "\r\n\r\n";
    return log;
}

const std::vector<std::string> successLines = {
    "正在准备安装。。。", "正在提取文件。。。",         "正在解压文件。。。",
    "正在解压完毕！",     "正在创建桌面快捷方式图标！", "安装成功！正在打开软件主程序！",
};

std::vector<std::string> adviceLines() {
    return {"可能没有相应系统权限！", std::string("请尝试 [以管理员身份运行] 安装：") + errorPage,
            "点击 [取消] 退出本次安装。"};
}

// --- the launch recorder, the stand-in for installed and running programs ---

std::string recorderBytes() { return readFile(programFolder() + "launch-recorder.exe"); }

std::string placeRecorder(const std::string& path) {
    CopyFileA((programFolder() + "launch-recorder.exe").c_str(), path.c_str(), FALSE);
    return path;
}

struct LaunchRecord {
    std::string commandLine;
    std::string folder;
    std::vector<std::string> arguments;
};

// The complete records the recorder at exePath has written.
std::vector<LaunchRecord> launchRecords(const std::string& exePath) {
    std::vector<LaunchRecord> records;
    std::istringstream in(readFile(exePath + ".log"));
    LaunchRecord current;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto take = [&](const char* prefix, std::string& into) {
            if (line.rfind(prefix, 0) != 0) return false;
            into = line.substr(std::strlen(prefix));
            return true;
        };
        std::string argument;
        if (take("command line: ", current.commandLine) || take("folder: ", current.folder)) continue;
        if (take("argument: ", argument)) {
            current.arguments.push_back(argument);
        } else if (line == "end") {
            records.push_back(current);
            current = LaunchRecord();
        }
    }
    return records;
}

// --- the desktop and its shortcuts ---

std::string desktopFolder() {
    char buffer[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, FALSE);
    return std::string(buffer) + "\\";
}

struct LinkContents {
    std::string target;
    std::string description;
};

// A shell link read back through IShellLinkA.
std::optional<LinkContents> readLink(const std::string& path) {
    CoInitialize(nullptr);
    std::optional<LinkContents> result;
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t widePath[MAX_PATH] = {};
            MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, MAX_PATH);
            if (SUCCEEDED(file->Load(widePath, STGM_READ))) {
                char target[MAX_PATH] = {};
                char description[INFOTIPSIZE] = {};
                link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
                link->GetDescription(description, INFOTIPSIZE);
                result = LinkContents{target, description};
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return result;
}

// --- driving the installer ---

// One installer, brought to the install page.
struct InstallPage {
    Installer installer;
    HWND content = nullptr;
    HWND pathBox = nullptr;
    HWND accept = nullptr;
    HWND reject = nullptr;
    HWND browse = nullptr;

    explicit InstallPage(const std::string& setupPath) : installer(Installer::launch(setupPath)) {
        if (!installer.waitMainWindow()) return;
        content = installer.control(onesetup::controlIds::content);
        pathBox = installer.control(onesetup::controlIds::pathBox);
        accept = installer.control(onesetup::controlIds::accept);
        reject = installer.control(onesetup::controlIds::reject);
        browse = installer.control(onesetup::controlIds::browse);
        click(accept);
        if (!waitText(accept, "安 装")) accept = nullptr;
    }
    bool ready() const { return content && pathBox && accept && reject; }

    void install(const std::optional<std::string>& path) {
        if (path) setWindowText(pathBox, *path);
        click(accept);
    }
    // The whole log once its last line has appeared (the window may go
    // away soon after a successful install).
    std::string waitLog(const std::string& lastLine) {
        std::string log;
        waitUntil([&] {
            log = windowText(content);
            return log.size() >= lastLine.size() + 4 &&
                   log.compare(log.size() - lastLine.size() - 4, std::string::npos, lastLine + "\r\n\r\n") == 0;
        });
        return log;
    }
};

// A package that installs `archive` and is written as Setup.exe into `folder`.
InstallSettings packageWith(const ByteSet& archive) {
    InstallSettings settings = sampleSettings();
    settings.programArchive = archive;
    settings.errorPageAddress = errorPage;
    return settings;
}

std::string writeSetup(const std::string& folder, const InstallSettings& settings,
                       const std::string& name = "Setup.exe") {
    return writeInstaller(folder + name, settings);
}

void expectFile(const std::string& path, const std::string& content, std::uint32_t dosDateTime) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(fileExists(path));
    EXPECT_EQ(readFile(path), content);
    // Nothing of the archive's read-only and hidden bits is left. (Wine shows
    // every plain file with the archive bit, so that one is not looked at.)
    const DWORD attributes = GetFileAttributesA(path.c_str());
    EXPECT_EQ(attributes &
                  (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY),
              0u)
        << attributes;
    FILETIME expected{};
    DosDateTimeToFileTime(HIWORD(dosDateTime), LOWORD(dosDateTime), &expected);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME creation{}, access{}, write{};
    GetFileTime(file, &creation, &access, &write);
    CloseHandle(file);
    EXPECT_EQ(CompareFileTime(&write, &expected), 0);
    EXPECT_EQ(CompareFileTime(&creation, &expected), 0);
}

// A drive letter of the prefix that points at a folder of drive C, through
// Wine's mount manager (what winecfg uses). Removed again when destroyed.
class MappedDrive {
public:
    MappedDrive(char letter, const std::string& folder) : letter_(letter) {
        using UnixName = char*(CDECL*)(const wchar_t*);
        auto unixName = reinterpret_cast<UnixName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
        if (!unixName) return;
        wchar_t wide[MAX_PATH] = {};
        MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, wide, MAX_PATH);
        char* unixPath = unixName(wide);
        if (!unixPath) return;
        define(unixPath);
        HeapFree(GetProcessHeap(), 0, unixPath);
    }
    // A drive letter for a folder of the Linux host, given by its Linux path.
    struct UnixFolder {
        std::string path;
    };
    MappedDrive(char letter, const UnixFolder& folder) : letter_(letter) { define(folder.path); }
    ~MappedDrive() {
        if (!defined_) return;
        Request removal{};
        removal.size = sizeof removal;
        removal.type = DRIVE_NO_ROOT_DIR;
        removal.letter = static_cast<wchar_t>(letter_);
        send(&removal, sizeof removal);
    }
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;
    bool defined() const { return defined_; }

private:
    void define(const std::string& unixPath) {
        std::string request(sizeof(Request) + unixPath.size() + 1, '\0');
        auto* drive = reinterpret_cast<Request*>(&request[0]);
        drive->size = static_cast<ULONG>(request.size());
        drive->type = DRIVE_FIXED;
        drive->letter = static_cast<wchar_t>(letter_);
        drive->mountPointOffset = sizeof(Request);
        std::memcpy(&request[sizeof(Request)], unixPath.c_str(), unixPath.size() + 1);
        defined_ = send(request.data(), static_cast<DWORD>(request.size()));
    }

    // Wine's struct mountmgr_unix_drive.
    struct Request {
        ULONG size;
        ULONG type;
        ULONG fsType;
        DWORD serial;
        ULONGLONG unixDevice;
        wchar_t letter;
        USHORT mountPointOffset;
        USHORT deviceOffset;
        USHORT labelOffset;
    };
    static_assert(sizeof(Request) == 32 && offsetof(Request, letter) == 24, "layout of Wine's mount request");

    static bool send(const void* request, DWORD size) {
        HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (manager == INVALID_HANDLE_VALUE) return false;
        DWORD returned = 0;
        const DWORD defineUnixDrive = CTL_CODE(0x6D, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
        BOOL ok =
            DeviceIoControl(manager, defineUnixDrive, const_cast<void*>(request), size, nullptr, 0, &returned, nullptr);
        CloseHandle(manager);
        return ok != FALSE;
    }

    char letter_;
    bool defined_ = false;
};

// An uninstall entry in one view of the registry; deleted when destroyed.
class UninstallEntry {
public:
    UninstallEntry(const std::string& softwareName, REGSAM view, const std::string& uninstallString)
        : path_(uninstallKeys + softwareName), view_(view) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExA(key, "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(uninstallString.c_str()),
                       static_cast<DWORD>(uninstallString.size() + 1));
        RegCloseKey(key);
        created_ = true;
    }
    ~UninstallEntry() { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), view_, 0); }
    UninstallEntry(const UninstallEntry&) = delete;
    UninstallEntry& operator=(const UninstallEntry&) = delete;
    bool created() const { return created_; }

private:
    std::string path_;
    REGSAM view_;
    bool created_ = false;
};

// The tree's selected item, or null.
HTREEITEM selectedTreeItem(HWND tree) {
    DWORD_PTR item = 0;
    SendMessageTimeoutA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, SMTO_ABORTIFHUNG, 5000, &item);
    return reinterpret_cast<HTREEITEM>(item);
}

// Selects a folder in the folder dialog of another process: the dialog takes
// the path as a pointer into its own process. Wine's dialog drops a
// selection that comes while it is still filling its tree, so the selection
// is sent again until the tree shows another selected item.
bool selectInFolderDialog(DWORD processId, HWND dialog, const std::string& folder) {
    const HWND tree = FindWindowExA(dialog, nullptr, WC_TREEVIEWA, nullptr);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
    if (!tree || !process) {
        if (process) CloseHandle(process);
        return false;
    }
    void* remote = VirtualAllocEx(process, nullptr, folder.size() + 1, MEM_COMMIT, PAGE_READWRITE);
    bool written = remote && WriteProcessMemory(process, remote, folder.c_str(), folder.size() + 1, nullptr);
    const HTREEITEM before = selectedTreeItem(tree);
    bool selected = false;
    for (int attempt = 0; written && !selected && attempt < 10; ++attempt) {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 10000,
                            &result);
        selected = waitUntil(
            [&] {
                const HTREEITEM now = selectedTreeItem(tree);
                return now != nullptr && now != before;
            },
            1000);
    }
    if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return selected;
}

}  // namespace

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

TEST(InstallFailure, AMissingFolderGivesTheAdviceBlockOpensTheErrorPageAndAllowsNoRetry) {
    const std::string root = freshFolder("install missing folder");
    InstallSettings settings = packageWith(sampleSettings().programArchive);
    installUrlRecorder();

    InstallPage page(writeSetup(root, settings));
    ASSERT_TRUE(page.ready());
    page.install(root + "does not exist");
    std::vector<std::string> lines = {"正在准备安装。。。", "正在提取文件失败！"};
    for (const std::string& line : adviceLines()) lines.push_back(line);
    EXPECT_EQ(page.waitLog(lines.back()), logOf(lines));
    EXPECT_TRUE(waitUntil([] { return !recordedUrls().empty(); })) << "the error page was not opened";
    EXPECT_EQ(recordedUrls(), std::vector<std::string>{errorPage});
    EXPECT_FALSE(isEnabled(page.accept));
    EXPECT_FALSE(folderExists(root + "does not exist"));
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

// --- unattended installs from the command line ---

namespace {

// The process's visible top-level windows, added to `seen`.
struct VisibleWindowSearch {
    DWORD processId;
    std::vector<HWND>* seen;
};
BOOL CALLBACK collectVisibleWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<VisibleWindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window)) search->seen->push_back(window);
    return TRUE;
}

// The exit code of the installer, watched until it ends: `seen` gets every
// window it showed meanwhile.
DWORD watchUntilExit(const Process& installer, std::vector<HWND>& seen, DWORD timeoutMs = 60000) {
    VisibleWindowSearch search{installer.id(), &seen};
    waitUntil(
        [&] {
            EnumWindows(collectVisibleWindow, reinterpret_cast<LPARAM>(&search));
            return !installer.running();
        },
        timeoutMs);
    return installer.waitExit(1000);
}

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

std::string withRoot(std::string text, const std::string& root) {
    for (std::size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at))
        text.replace(at, 6, root);
    return text;
}

std::string allUsersDesktop() {
    char buffer[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE);
    return std::string(buffer) + "\\";
}

// The folder, the version, the lines the window would show, the shortcut and
// the exit code, each with its time.
TEST(SilentInstall, SwitchesFoldersAndExitCodes) {
    const SilentCase cases[] = {
        // Under /S the program starts only when asked.
        {"folder with spaces", Package::Sound, "/S /D={root}Some Folder\\With Spaces", 0,
         "Some Folder\\With Spaces\\", Desktop::User, false, {}},
        {"run, lower case", Package::Sound, "/s /run /D={root}Run", 0, "Run\\", Desktop::User, true, {}},
        {"no run", Package::Sound, "/S /NORUN /D={root}No Run", 0, "No Run\\", Desktop::User, false, {}},
        {"no shortcut", Package::Sound, "/S /NOSHORTCUT /D={root}No Shortcut", 0, "No Shortcut\\", Desktop::None,
         false, {}},
        {"log", Package::Sound, "/S /RUN /LOG=\"{root}setup.log\" /D={root}Logged", 0, "Logged\\", Desktop::User, true,
         {u8"安装文件夹：{root}Logged\\Sample\\", u8"版本：（未注明）", u8"正在准备安装。。。", u8"正在解压完毕！",
          u8"安装成功！正在打开软件主程序！", u8"快捷方式：{desktop}Sample.lnk", u8"退出代码：0"}},
        {"a listed process is ended and logged", Package::Sound, "/S /LOG=\"{root}setup.log\" /D={root}Ended", 0,
         "Ended\\", Desktop::User, false, {u8"正在准备安装。。。", u8"已结束进程：Stay.exe（进程号 ", u8"退出代码：0"},
         true},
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
        // The folder's parent is a file: nothing can be written there.
        {"folder not writable", Package::Sound, "/S /D={root}file.txt\\Sub", 3, "file.txt\\Sub\\", Desktop::None,
         false, {}},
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
        {"/?", 0, "用法：Setup.exe [/S] [/RUN] [/NORUN] [/NOSHORTCUT] [/LOG=<file>] [/D=<folder> | /DIR=<folder>]"},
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
        EXPECT_EQ(installer.findWindow(onesetup::controlIds::mainWindowClass), nullptr);
        click(messageBoxButton(box));
        EXPECT_EQ(installer.waitExit(), c.exitCode);
    }
}

}  // namespace

// A link planted below the target folder before the install (a folder, or a
// file, of the archive's paths leading outside): the extraction refuses that
// entry as it refuses an escaping name, writes nothing outside, and the log
// names the entry.
TEST(SilentInstall, NeverWritesThroughALinkBelowTheFolder) {
    struct Case {
        const char* what;
        const char* link;  // below {target}, to {outside}c.txt (a file) or {outside} (a folder)
        bool folder;
        const char* entry;
    };
    const Case cases[] = {
        {"a folder of the archive", "Sample\\sub", true, "Sample/sub/"},
        {"a file of the archive", "Sample\\sub\\c.txt", false, "Sample/sub/c.txt"},
        {"the software folder", "Sample", true, "Sample/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string rootName = std::string("silent link ") + c.what;
        removeUnixLink("C:\\onesetup-e2e\\" + rootName + "\\Apps\\" + c.link);  // left by an earlier run
        const std::string root = freshFolder(rootName);
        const std::string target = root + "Apps\\";
        const std::string outside = root + "OUT\\";
        CreateDirectoryA(outside.c_str(), nullptr);
        writeFile(outside + "c.txt", "outside c.txt");
        SetFileAttributesA((outside + "c.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        const DWORD attributes = attributesOf(outside + "c.txt");
        for (const char* made : {"", "Sample", "Sample\\sub"}) CreateDirectoryA((target + made).c_str(), nullptr);
        removeTree(target + c.link);
        ASSERT_TRUE(makeUnixLink(target + c.link, c.folder ? outside : outside + "c.txt"));

        const InstallSettings settings = packageWith(makeZip({
            {"Sample/", "", 0x10},
            {"Sample/sub/", "", 0x10},
            {"Sample/sub/c.txt", "the package's c.txt"},
        }));
        Process installer =
            Process::start(writeSetup(root, settings), "/S /NORUN /LOG=\"" + root + "setup.log\" /D=" + target);
        EXPECT_EQ(installer.waitExit(60000), 4u);
        EXPECT_EQ(readFile(outside + "c.txt"), "outside c.txt");
        EXPECT_EQ(attributesOf(outside + "c.txt"), attributes);
        const std::string log = readFile(root + "setup.log");
        EXPECT_NE(log.find(std::string(u8"文件 ") + c.entry + u8" 的路径经过一个链接"), std::string::npos) << log;
        DeleteFileA((desktopFolder() + "Sample.lnk").c_str());
        removeUnixLink(target + c.link);
    }
}
