// What the whole-program install tests share: the expected window logs, the
// launch recorder (the stand-in for installed and running programs), the
// desktop's shortcuts, an installer brought to its install page, packages,
// drive letters mapped through Wine's mount manager and uninstall entries.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/driver.h"
#include "ui/control_ids.h"

namespace onesetup::testing {

inline const char* const errorPage = "https://onesetup.example/install-help";
inline const char* const uninstallKeys = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The StatusLog holding exactly these lines.
inline std::string logOf(const std::vector<std::string>& lines) {
    std::string log;
    for (const std::string& line : lines) log += line + "\r\n\r\n";
    return log;
}

inline const std::vector<std::string> successLines = {
    "正在准备安装。。。", "正在提取文件。。。",         "正在解压文件。。。",
    "正在解压完毕！",     "正在创建桌面快捷方式图标！", "安装成功！正在打开软件主程序！",
};

inline std::vector<std::string> adviceLines() {
    return {"可能没有相应系统权限！", std::string("请尝试 [以管理员身份运行] 安装：") + errorPage,
            "点击 [取消] 退出本次安装。"};
}

// --- the launch recorder, the stand-in for installed and running programs ---

inline std::string recorderBytes() { return readFile(programFolder() + "launch-recorder.exe"); }

inline std::string placeRecorder(const std::string& path) {
    CopyFileA((programFolder() + "launch-recorder.exe").c_str(), path.c_str(), FALSE);
    return path;
}

struct LaunchRecord {
    std::string commandLine;
    std::string folder;
    std::vector<std::string> arguments;
};

// The complete records the recorder at exePath has written.
inline std::vector<LaunchRecord> launchRecords(const std::string& exePath) {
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

inline std::string desktopFolder() {
    char buffer[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, FALSE);
    return std::string(buffer) + "\\";
}

struct LinkContents {
    std::string target;
    std::string description;
};

// A shell link read back through IShellLinkA.
inline std::optional<LinkContents> readLink(const std::string& path) {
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
inline InstallSettings packageWith(const ByteSet& archive) {
    InstallSettings settings = sampleSettings();
    settings.programArchive = archive;
    settings.errorPageAddress = errorPage;
    return settings;
}

inline std::string writeSetup(const std::string& folder, const InstallSettings& settings,
                       const std::string& name = "Setup.exe") {
    return writeInstaller(folder + name, settings);
}

inline void expectFile(const std::string& path, const std::string& content, std::uint32_t dosDateTime) {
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
inline HTREEITEM selectedTreeItem(HWND tree) {
    DWORD_PTR item = 0;
    SendMessageTimeoutA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, SMTO_ABORTIFHUNG, 5000, &item);
    return reinterpret_cast<HTREEITEM>(item);
}

// Selects a folder in the folder dialog of another process: the dialog takes
// the path as a pointer into its own process. Wine's dialog drops a
// selection that comes while it is still filling its tree, so the selection
// is sent again until the tree shows another selected item.
inline bool selectInFolderDialog(DWORD processId, HWND dialog, const std::string& folder) {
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

// The process's visible top-level windows, added to `seen`.
struct VisibleWindowSearch {
    DWORD processId;
    std::vector<HWND>* seen;
};
inline BOOL CALLBACK collectVisibleWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<VisibleWindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window)) search->seen->push_back(window);
    return TRUE;
}

// The exit code of the installer, watched until it ends: `seen` gets every
// window it showed meanwhile.
inline DWORD watchUntilExit(const Process& installer, std::vector<HWND>& seen, DWORD timeoutMs = 60000) {
    VisibleWindowSearch search{installer.id(), &seen};
    waitUntil(
        [&] {
            EnumWindows(collectVisibleWindow, reinterpret_cast<LPARAM>(&search));
            return !installer.running();
        },
        timeoutMs);
    return installer.waitExit(1000);
}

inline std::string withRoot(std::string text, const std::string& root) {
    for (std::size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at))
        text.replace(at, 6, root);
    return text;
}

inline std::string allUsersDesktop() {
    char buffer[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE);
    return std::string(buffer) + "\\";
}

}  // namespace onesetup::testing
