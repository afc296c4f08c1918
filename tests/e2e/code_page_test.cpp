// Installing on a system whose code page is not 936. CTest runs this program
// three times, under the locales zh_CN (936), en_US (1252) and ja_JP (932);
// ONESETUP_CODE_PAGE says which code page the run expects. Every text and
// name of the package is GBK: the window must show it, and the files, the
// shortcut and the started program must carry it, whatever the system's code
// page. The test reads everything back through the wide functions.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/driver.h"
#include "ui/control_ids.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

// Literals of this file are GBK bytes ("...") or UTF-16 (L"...").
std::wstring wide(const std::string& gbk) {
    if (gbk.empty()) return std::wstring();
    const int length = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), &text[0], length);
    return text;
}

std::wstring wide(const GbkText& gbk) { return wide(gbk.str()); }

UINT expectedCodePage() {
    const char* given = std::getenv("ONESETUP_CODE_PAGE");
    return given ? static_cast<UINT>(std::strtoul(given, nullptr, 10)) : 936;
}

std::string pageName() { return std::to_string(expectedCodePage()); }

bool waitTextW(HWND window, const std::wstring& expected) {
    return waitUntil([&] { return windowTextWide(window) == expected; });
}

bool existsW(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string readFileW(const std::wstring& path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

std::wstring desktopFolder() {
    wchar_t buffer[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, FALSE);
    return std::wstring(buffer) + L"\\";
}

struct LinkContents {
    std::wstring target;
    std::wstring description;
};

// A shell link read back through IShellLinkW. The target comes from the
// link's item list: Wine 8 stores the link's local path in the system's code
// page only, so under 1252 that copy of the path holds question marks even
// though the link itself leads to the right file.
std::optional<LinkContents> readLink(const std::wstring& path) {
    CoInitialize(nullptr);
    std::optional<LinkContents> result;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
                LinkContents contents;
                PIDLIST_ABSOLUTE items = nullptr;
                wchar_t target[MAX_PATH] = {};
                if (SUCCEEDED(link->GetIDList(&items)) && items && SHGetPathFromIDListW(items, target))
                    contents.target = target;
                CoTaskMemFree(items);
                wchar_t description[INFOTIPSIZE] = {};
                link->GetDescription(description, INFOTIPSIZE);
                contents.description = description;
                result = contents;
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return result;
}

// The recorder's records at `log`: every "argument:" and "code page:" line of
// the first record (GBK text).
struct Launch {
    std::vector<std::string> arguments;
    std::string codePage;
};
std::optional<Launch> firstLaunch(const std::wstring& log) {
    std::istringstream in(readFileW(log));
    Launch launch;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("argument: ", 0) == 0) launch.arguments.push_back(line.substr(10));
        if (line.rfind("code page: ", 0) == 0) launch.codePage = line.substr(11);
        if (line == "end") return launch;
    }
    return std::nullopt;
}

const char* const folderOutsideGbkMessage =
    "目标文件夹的路径含有无法识别的字符，不能安装到这个文件夹。请点击“浏 览”选择其他文件夹。";

// A package whose names, texts, shortcut and run-after command are Chinese.
InstallSettings chinesePackage() {
    InstallSettings settings = sampleSettings();
    settings.licenceTitle = "许可协议 - 示例软件";
    settings.licenceText = "示例软件许可协议\r\n\r\n请仔细阅读以下条款。使用本软件即表示同意。";
    settings.installTitle = "安装 - 示例软件";
    settings.installText = "欢迎安装示例软件。\r\n请选择目标文件夹，然后点击“安 装”。";
    settings.softwareName = "示例软件";
    settings.runAfterCommand = "示例软件\\示例软件.exe 参数 \"两个 词\"";
    settings.errorPageAddress = "https://onesetup.example/install-help";
    settings.programArchive = makeZip({
        {"示例软件/", "", 0x10},
        {"示例软件/示例软件.exe", readFile(programFolder() + "launch-recorder.exe")},
        {"示例软件/说明.txt", "示例文字\r\n"},
    });
    return settings;
}

TEST(CodePage, TheSystemUsesTheCodePageOfTheLocale) { EXPECT_EQ(GetACP(), expectedCodePage()); }

TEST(CodePage, TextsNamesShortcutAndProgramAreRightWhateverTheSystemCodePage) {
    const std::string root = freshFolder("code page " + pageName());
    const std::wstring target = wide(root) + L"软件 目录\\";
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    const InstallSettings settings = chinesePackage();
    const std::wstring link = desktopFolder() + L"示例软件.lnk";
    DeleteFileW(link.c_str());

    Installer installer = Installer::launch(writeInstaller(root + "Setup.exe", settings));
    const HWND main = installer.waitMainWindow();
    ASSERT_NE(main, nullptr);
    const HWND content = installer.control(controlIds::content);
    const HWND accept = installer.control(controlIds::accept);
    EXPECT_EQ(windowTextWide(main), wide(settings.licenceTitle));
    EXPECT_EQ(windowTextWide(content), wide(settings.licenceText));
    EXPECT_EQ(windowTextWide(accept), L"接 受");
    EXPECT_EQ(windowTextWide(installer.control(controlIds::reject)), L"拒 绝");
    savePng(captureWindow(main), screenshotPath("code-page-" + pageName() + "-licence"));

    click(accept);
    ASSERT_TRUE(waitTextW(accept, L"安 装"));
    EXPECT_EQ(windowTextWide(main), wide(settings.installTitle));
    EXPECT_EQ(windowTextWide(content), wide(settings.installText));
    EXPECT_EQ(windowTextWide(installer.control(controlIds::label1)), L"目标文件夹");
    EXPECT_EQ(windowTextWide(installer.control(controlIds::browse)), L"浏 览");
    savePng(captureWindow(main), screenshotPath("code-page-" + pageName() + "-install"));

    SendMessageW(installer.control(controlIds::pathBox), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.c_str()));
    click(accept);
    EXPECT_EQ(installer.waitExit(), 0u);

    const std::wstring program = target + L"示例软件\\示例软件.exe";
    EXPECT_EQ(readFileW(target + L"示例软件\\说明.txt"), "示例文字\r\n");
    EXPECT_EQ(readFileW(program), readFile(programFolder() + "launch-recorder.exe"));
    EXPECT_FALSE(existsW(target + L"示例软件安装包文件.zip"));

    const std::optional<LinkContents> shortcut = readLink(link);
    ASSERT_TRUE(shortcut.has_value());
    EXPECT_EQ(shortcut->target, program);
    EXPECT_EQ(shortcut->description, L"示例软件 - 桌面快捷图标");
    DeleteFileW(link.c_str());

    std::optional<Launch> launch;
    ASSERT_TRUE(waitUntil([&] { return (launch = firstLaunch(program + L".log")).has_value(); }))
        << "the installed program never started";
    EXPECT_EQ(launch->arguments, (std::vector<std::string>{"参数", "两个 词"}));
    EXPECT_EQ(launch->codePage, pageName());
}

// A folder whose name GBK cannot hold (ë, ✓) would become another folder's
// name: the installer says so and writes nothing.
TEST(CodePage, AFolderGbkCannotNameGetsTheMessageAndNothingIsWritten) {
    const std::string root = freshFolder("code page outside gbk " + pageName());
    const std::wstring target = wide(root) + L"Zo\u00eb \u2713\\";
    const InstallSettings settings = chinesePackage();

    Installer installer = Installer::launch(writeInstaller(root + "Setup.exe", settings));
    ASSERT_NE(installer.waitMainWindow(), nullptr);
    const HWND content = installer.control(controlIds::content);
    const HWND accept = installer.control(controlIds::accept);
    click(accept);
    ASSERT_TRUE(waitTextW(accept, L"安 装"));
    SendMessageW(installer.control(controlIds::pathBox), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.c_str()));
    click(accept);
    EXPECT_TRUE(
        waitTextW(content, wide(settings.installText) + wide(std::string(folderOutsideGbkMessage)) + L"\r\n\r\n"));
    EXPECT_TRUE(installer.running());
    EXPECT_TRUE(IsWindowEnabled(accept)) << "the user can choose another folder";
    // Nothing beside Setup.exe: neither the folder nor one under a mangled name.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((wide(root) + L"*").c_str(), &found);
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileW(search, &found)) {
        if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
            names.push_back(found.cFileName);
    }
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    EXPECT_EQ(names, std::vector<std::wstring>{L"Setup.exe"});
    click(installer.control(controlIds::reject));
    EXPECT_EQ(installer.waitExit(), 0u);
}

// Every path the installer makes starts at its own folder: one GBK cannot
// name ends the program with a message before anything is read or written.
TEST(CodePage, AnInstallerInAFolderGbkCannotNameSaysSoAndEnds) {
    const std::string root = freshFolder("code page own folder " + pageName());
    const std::wstring folder = wide(root) + L"Zo\u00eb\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring setup = folder + L"Setup.exe";
    ASSERT_TRUE(CopyFileW(wide(writeInstaller(root + "Setup.exe", chinesePackage())).c_str(), setup.c_str(), FALSE));

    Process installer = Process::start(setup);
    ASSERT_TRUE(installer.started());
    const HWND box = installer.waitWindow("#32770");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(windowTextWide(box), L"安装程序");
    std::wstring texts;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        texts += windowTextWide(child);
    EXPECT_NE(texts.find(L"安装程序所在文件夹的路径含有无法识别的字符"), std::wstring::npos);
    EXPECT_EQ(installer.findWindow(controlIds::mainWindowClass), nullptr);
    click(messageBoxButton(box));
    EXPECT_EQ(installer.waitExit(), 0u);
}

}  // namespace
