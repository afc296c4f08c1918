/*
 * Helpers the end-to-end tests use to build an installer, run it and drive its windows from
 * another process. An installer is the stub executable with a package block appended; `Installer`
 * then owns the started process, finds its main window and reaches controls either directly under
 * it or inside the folder group. Each control is touched through messages with a timeout or
 * through real input, and the helpers wait by polling with `waitUntil`, since clicks are posted
 * and finish later. Screenshots come from the screen itself as 0x00RRGGBB pixels, and the Unix
 * helpers reach outside Wine through a marker file.
 */
#include "tests/e2e/driver.h"

#include <png.h>

#include <cstdio>
#include <sstream>

#include "archive/tests/zip_builder.h"
#include "core/package.h"
#include "ui/control_ids.h"

namespace onesetup::testing {
namespace {

// State shared with `findProcessWindow` through the LPARAM: what to match on the way in, the first
// match on the way out.
struct EnumSearch {
    DWORD processId;
    const char* className;
    HWND found;
};

// Skips windows of other processes and hidden ones, and compares the class name case-sensitively;
// returning FALSE stops `EnumWindows` at the first match.
BOOL CALLBACK findProcessWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<EnumSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpA(name, search->className) != 0) return TRUE;
    search->found = window;
    return FALSE;
}

// Gathers the non-empty text of each child whose class is "Static" (case ignored), in enumeration
// order; returning TRUE keeps the enumeration going over every child.
BOOL CALLBACK collectStatics(HWND child, LPARAM param) {
    char name[64] = {};
    GetClassNameA(child, name, sizeof name);
    if (lstrcmpiA(name, "Static") == 0) {
        std::string text = windowText(child);
        if (!text.empty()) reinterpret_cast<std::vector<std::string>*>(param)->push_back(text);
    }
    return TRUE;
}

// The file `recordedUrls` reads and `installUrlRecorder` deletes before each run.
std::string recorderLog() { return programFolder() + "recorded-urls.txt"; }

}  // namespace

std::string stubPath() { return programFolder() + "onesetup-stub.exe"; }

// Each item starts as a plain file entry, then takes its own attributes, DOS date and time and
// compression method.
ByteSet makeZip(const std::vector<ZipItem>& items) {
    std::vector<testing::TestEntry> entries;
    for (const ZipItem& item : items) {
        testing::TestEntry entry = testing::fileEntry(item.name, item.data);
        entry.externalAttributes = item.externalAttributes;
        entry.dosDateTime = item.dosDateTime;
        entry.method = static_cast<std::uint16_t>(item.method);
        entries.push_back(entry);
    }
    return ByteSet::copyOf(testing::buildZip(entries));
}

InstallSettings sampleSettings() {
    InstallSettings s;
    s.licenceTitle = "许可协议 - 示例软件";
    s.licenceText = "示例软件许可协议\r\n\r\n请仔细阅读以下条款。";
    s.installTitle = "安装 - 示例软件";
    s.installText = "欢迎安装示例软件。\r\n请选择目标文件夹，然后点击“安 装”。";
    s.softwareName = "Sample";
    // The first entry is the folder, given the attribute value 0x10; the second is a file inside
    // it.
    s.programArchive = makeZip({{"Sample/", "", 0x10}, {"Sample/readme.txt", "hello"}});
    return s;
}

// The installer is the stub's bytes followed by `trailer`, so the result is the stub with that
// block appended after its end.
std::string writeInstallerWithBlock(const std::string& path, const ByteSet& trailer) {
    std::string bytes = readFile(stubPath());
    bytes.append(trailer.asStringView());
    writeFile(path, bytes);
    return path;
}

std::string writeInstaller(const std::string& path, const InstallSettings& settings) {
    // Settings become install data, then a package, then the block appended to the stub.
    ByteSet block = buildPackageBlock(buildInstallPackage(buildInstallData(settings)));
    return writeInstallerWithBlock(path, block);
}

// The condition is tested before the deadline, so it runs at least once even with a zero timeout.
// The unsigned subtraction keeps working when the tick count wraps, and the loop polls every 20
// ms.
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(20);
    }
}

// The command line is a writable copy with the path quoted, since the Create calls take a
// non-const buffer. On failure the returned `Process` has no handle, so `running` is false and
// `waitExit` gives 0xFFFFFFFF.
Process Process::start(const std::string& exePath, const std::string& arguments, const std::string& workingFolder) {
    std::string commandLine = "\"" + exePath + "\"";
    if (!arguments.empty()) commandLine += " " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    Process p;
    if (CreateProcessA(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                       workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &info)) {
        // Only the process handle is kept; the thread handle is closed at once.
        CloseHandle(info.hThread);
        p.process_ = info.hProcess;
        p.id_ = info.dwProcessId;
    }
    return p;
}

// The wide form for paths outside the ANSI code page; it passes no arguments and no working
// folder.
Process Process::start(const std::wstring& exePath) {
    std::wstring commandLine = L"\"" + exePath + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    Process p;
    if (CreateProcessW(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info)) {
        CloseHandle(info.hThread);
        p.process_ = info.hProcess;
        p.id_ = info.dwProcessId;
    }
    return p;
}

// The source is left empty, so its destructor terminates nothing.
Process::Process(Process&& other) noexcept : process_(other.process_), id_(other.id_) {
    other.process_ = nullptr;
    other.id_ = 0;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // Any process this object already owned is killed before it takes the other one.
        terminate();
        process_ = other.process_;
        id_ = other.id_;
        other.process_ = nullptr;
        other.id_ = 0;
    }
    return *this;
}

Process::~Process() { terminate(); }

// A process still running is killed with exit code 1 and waited on for up to 5 s before its handle
// closes; the destructor calls this, so a `Process` going out of scope never leaves its child
// running.
void Process::terminate() {
    if (!process_) return;
    if (running()) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
    process_ = nullptr;
}

// A zero-timeout wait: WAIT_TIMEOUT means the process has not yet exited.
bool Process::running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

DWORD Process::waitExit(DWORD timeoutMs) const {
    // 0xFFFFFFFF stands for no process or no exit within the timeout, so a caller comparing with 0
    // sees failure.
    if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return 0xFFFFFFFF;
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process_, &code);
    return code;
}

HWND Process::findWindow(const char* className) const {
    EnumSearch search{id_, className, nullptr};
    EnumWindows(findProcessWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Stops early once the process has exited, returning null rather than waiting out the timeout.
HWND Process::waitWindow(const char* className, DWORD timeoutMs) const {
    HWND found = nullptr;
    waitUntil([&] { return (found = findWindow(className)) != nullptr || !running(); }, timeoutMs);
    return found;
}

Installer Installer::launch(const std::string& setupPath, const std::string& workingFolder) {
    Installer installer;
    // Move-assigns into the `Process` base; `main_` stays unset until `waitMainWindow`.
    static_cast<Process&>(installer) = Process::start(setupPath, "", workingFolder);
    return installer;
}

// Must be called before `control`, which finds nothing while `main_` is null.
HWND Installer::waitMainWindow(DWORD timeoutMs) {
    main_ = waitWindow(controlIds::mainWindowClass, timeoutMs);
    return main_;
}

// Looks first among the main window's direct children, then inside the folder group, whose labels,
// path box, browse button and progress bar are its own children.
HWND Installer::control(int id) const {
    if (!main_) return nullptr;
    if (HWND direct = GetDlgItem(main_, id)) return direct;
    HWND group = GetDlgItem(main_, controlIds::folderGroup);
    return group ? GetDlgItem(group, id) : nullptr;
}

std::string windowText(HWND window) {
    DWORD_PTR length = 0;
    // The timeout with SMTO_ABORTIFHUNG keeps a hung installer from blocking the test; a failed
    // length query gives an empty string.
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
    // One more element for the terminator WM_GETTEXT writes, then the string is cut to the count
    // it reports.
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG, 5000,
                        &copied);
    text.resize(copied);
    return text;
}

std::wstring windowTextWide(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG, 5000,
                        &copied);
    text.resize(copied);
    return text;
}

void setWindowText(HWND window, const std::string& text) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &result);
}

// Posted, so it returns before the button acts; callers then wait for the result, as with
// `waitText`.
void click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

// Real input at the window's centre in screen coordinates, so focus and activation follow as they
// would for a person; the cursor is left there.
void mouseClick(HWND window) {
    RECT r = windowRect(window);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// lParam carries a repeat count of 1 and the scan code in bits 16 to 23; the key-up also sets bits
// 30 and 31, the previous-state and transition flags.
void pressKey(HWND window, UINT virtualKey) {
    UINT scan = MapVirtualKeyA(virtualKey, 0);
    PostMessageA(window, WM_KEYDOWN, virtualKey, 1 | (scan << 16));
    PostMessageA(window, WM_KEYUP, virtualKey, 1 | (scan << 16) | (3u << 30));
}

// The cast keeps bytes above 0x7F from sign-extending into a huge WPARAM.
void typeChar(HWND window, char c) { PostMessageA(window, WM_CHAR, static_cast<unsigned char>(c), 1); }

RECT windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// The screen rectangle mapped into the parent's client coordinates; the RECT is passed as its two
// corner points.
RECT childRect(HWND child) {
    RECT r = windowRect(child);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool isVisible(HWND window) { return IsWindowVisible(window) != FALSE; }
bool isEnabled(HWND window) { return IsWindowEnabled(window) != FALSE; }

bool waitText(HWND window, const std::string& expected, DWORD timeoutMs) {
    return waitUntil([&] { return windowText(window) == expected; }, timeoutMs);
}

bool waitTextContains(HWND window, const std::string& part, DWORD timeoutMs) {
    return waitUntil([&] { return windowText(window).find(part) != std::string::npos; }, timeoutMs);
}

std::vector<std::string> messageBoxTexts(HWND box) {
    std::vector<std::string> texts;
    EnumChildWindows(box, collectStatics, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

HWND messageBoxButton(HWND box, int id) { return GetDlgItem(box, id); }

// Copies what the screen shows there, including any window lying over it; an empty or inverted
// rectangle gives an empty `Screenshot`.
Screenshot captureScreen(const RECT& r) {
    Screenshot picture;
    picture.width = r.right - r.left;
    picture.height = r.bottom - r.top;
    if (picture.width <= 0 || picture.height <= 0) return {};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    // Negative height makes row 0 the top row, so pixel (x, y) sits at y * width + x.
    info.bmiHeader.biHeight = -picture.height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, picture.width, picture.height, screen, r.left, r.top, SRCCOPY);
    // Makes sure GDI has finished the copy before the bits are read.
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    picture.pixels.assign(p, p + static_cast<std::size_t>(picture.width) * picture.height);
    // The top byte is cleared so each pixel compares as 0x00RRGGBB, for example against 0xFFFFFF
    // or `colorRef` values.
    for (auto& px : picture.pixels) px &= 0x00FFFFFF;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

Screenshot captureWindow(HWND window) { return captureScreen(windowRect(window)); }

Screenshot captureClient(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
    return captureScreen(r);
}

bool savePng(const Screenshot& picture, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports errors by jumping back here, which leaves `ok` false.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(static_cast<std::size_t>(picture.width) * 3);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                std::uint32_t px = picture.at(x, y);
                // Each 0x00RRGGBB pixel is split into three bytes in R, G, B order for an RGB row.
                row[x * 3] = static_cast<png_byte>(px >> 16);
                row[x * 3 + 1] = static_cast<png_byte>(px >> 8);
                row[x * 3 + 2] = static_cast<png_byte>(px);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

std::string screenshotPath(const std::string& name) {
    std::string folder = programFolder() + "screenshots\\";
    // Ignores failure so an existing folder is fine.
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + name + ".png";
}

// COLORREF holds red in the low byte (0x00BBGGRR); this reorders it to the 0x00RRGGBB of
// screenshot pixels.
std::uint32_t colorRef(COLORREF c) {
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

void installUrlRecorder() {
    std::string command = "\"" + programFolder() + "url-recorder.exe\" \"%1\"";
    // Points the open command of both schemes at the recorder, so any link the installer opens
    // launches it with the URL as its argument.
    for (const char* scheme : {"http", "https"}) {
        std::string key = std::string(scheme) + "\\shell\\open\\command";
        HKEY handle = nullptr;
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) ==
            ERROR_SUCCESS) {
            RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>(command.size() + 1));
            RegCloseKey(handle);
        }
    }
    // Clears earlier runs so `recordedUrls` only sees URLs opened after this call.
    DeleteFileA(recorderLog().c_str());
}

std::vector<std::string> recordedUrls() {
    std::vector<std::string> urls;
    std::istringstream in(readFile(recorderLog()));
    std::string line;
    while (std::getline(in, line)) {
        // Drops a trailing CR from CRLF lines and skips blank lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) urls.push_back(line);
    }
    return urls;
}

namespace {

// Removes trailing separators so the path names the link itself rather than the folder it points
// to.
std::string withoutTrailingBackslash(std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

}  // namespace

// The Unix path of a Windows path under Wine, as UTF-16 for a Unix program's
// command line (Wine hands it on as UTF-8); empty when not under Wine.
std::wstring unixPathOf(const std::string& path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    // The export only exists under Wine, so a null lookup means not under Wine.
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
    if (!toUnix) return std::wstring();
    wchar_t wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* unixName = toUnix(wide);
    if (!unixName) return std::wstring();
    wchar_t result[4 * MAX_PATH] = {};
    MultiByteToWideChar(CP_UTF8, 0, unixName, -1, result, 4 * MAX_PATH);
    // The Unix name is freed from the process heap once it is converted.
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
}

// Runs a shell command outside Wine. Wine starts a Unix program without
// handing back a process handle, so the command touches a marker file last
// and the marker's appearance is what is waited for.
bool runUnixCommand(const std::wstring& command) {
    // A per-call counter plus `uniqueName` gives each command its own marker, so a stale one
    // cannot end the wait early.
    static int calls = 0;
    const std::string marker = programFolder() + uniqueName("unix-command-" + std::to_string(++calls)) + ".done";
    const std::wstring markerPath = unixPathOf(marker);
    if (markerPath.empty()) return false;
    // The command sits inside double quotes, so callers quote paths with single quotes as the link
    // helpers do.
    std::wstring commandLine = L"/bin/sh -c \"" + command + L"; touch '" + markerPath + L"'\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The shell is reached through Wine's Z: drive, which maps the Unix root.
    if (!CreateProcessW(L"Z:\\bin\\sh", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    // Waits with the default timeout; the marker is deleted either way so it cannot satisfy a
    // later wait.
    const bool done = waitUntil([&] { return GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES; });
    DeleteFileA(marker.c_str());
    return done;
}

bool makeUnixLink(const std::string& link, const std::string& target) {
    const std::wstring from = unixPathOf(target);
    const std::wstring at = unixPathOf(withoutTrailingBackslash(link));
    if (from.empty() || at.empty()) return false;
    // -f replaces an existing link and -n keeps a link to a folder from being followed; success
    // also needs the link to be visible from the Windows side.
    return runUnixCommand(L"ln -sfn '" + from + L"' '" + at + L"'") &&
           GetFileAttributesA(withoutTrailingBackslash(link).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void removeUnixLink(const std::string& link) {
    const std::wstring at = unixPathOf(withoutTrailingBackslash(link));
    // Removes the path only when it is a symbolic link, leaving a real file or folder alone.
    if (!at.empty()) runUnixCommand(L"if [ -L '" + at + L"' ]; then rm -f '" + at + L"'; fi");
}

// Converts the ANSI code page to UTF-8 through UTF-16; the text must fit the fixed 1024- and
// 4096-element buffers.
std::string utf8(const std::string& ansi) {
    wchar_t wide[1024] = {};
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, 1024);
    char bytes[4096] = {};
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, bytes, sizeof bytes, nullptr, nullptr);
    return bytes;
}

// Removes the key from both machine and user hives in the 64-bit view; a key absent from either is
// simply not found.
void deleteUninstallEntry(const char* key) {
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, 0);
    RegDeleteKeyExA(HKEY_CURRENT_USER, key, KEY_WOW64_64KEY, 0);
}

}  // namespace onesetup::testing
