// The driver of the whole-program tests. It runs under Wine in the same
// prefix as the installer it tests: it builds a real Setup.exe (the stub next
// to the test program plus a package), starts it, finds its windows and
// controls, clicks, reads texts, captures pixels and waits for the exit code.
// Every wait is on a condition with a generous timeout, never a fixed sleep.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/byte_set.h"
#include "core/install_settings.h"
#include "tests/support/test_files.h"

namespace onesetup::testing {

constexpr DWORD defaultTimeoutMs = 20000;

// The installer stub beside the test program.
std::string stubPath();

// One entry of a test archive.
struct ZipItem {
    std::string name;                         // "/" separators; a trailing "/" for a folder entry
    std::string data;                         // file contents
    std::uint32_t externalAttributes = 0x20;  // DOS archive bit (a DOS-made entry: installed read-only, then reset)
    std::uint32_t dosDateTime = 0x50210000;   // 2020-01-01 00:00:00 (date << 16 | time)
    int method = 8;                           // 0 stored, 8 deflate
};
// A ZIP archive of these entries, made by the tests' one ZIP builder.
onesetup::ByteSet makeZip(const std::vector<ZipItem>& items);

// Settings with every text filled and a one-file archive, for tests that care
// about something else.
InstallSettings sampleSettings();

// Writes stub + package block for the settings; returns the path.
std::string writeInstaller(const std::string& path, const InstallSettings& settings);
// Writes stub + arbitrary trailing bytes (for damaged packages).
std::string writeInstallerWithBlock(const std::string& path, const onesetup::ByteSet& trailer);

// Waits until condition() is true; false on timeout.
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = defaultTimeoutMs);

// A running program; terminated (and its handles closed) when destroyed.
class Process {
public:
    // Starts the program with the given arguments and working folder.
    static Process start(const std::string& exePath, const std::string& arguments = "",
                         const std::string& workingFolder = "");
    // The same for a path in UTF-16 (one the system's code page cannot spell).
    static Process start(const std::wstring& exePath);
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    bool started() const { return process_ != nullptr; }
    DWORD id() const { return id_; }
    bool running() const;
    // The exit code, or -1 (as a DWORD: 0xFFFFFFFF) when it did not end in time.
    DWORD waitExit(DWORD timeoutMs = defaultTimeoutMs) const;
    // The first visible top-level window of the process with that class name
    // ("#32770" for a message box), or null when none appears in time.
    HWND waitWindow(const char* className, DWORD timeoutMs = defaultTimeoutMs) const;
    HWND findWindow(const char* className) const;
    void terminate();

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// The installer under test.
class Installer : public Process {
public:
    static Installer launch(const std::string& setupPath, const std::string& workingFolder = "");
    // Waits for the main window to be shown; null on timeout.
    HWND waitMainWindow(DWORD timeoutMs = defaultTimeoutMs);
    HWND mainWindow() const { return main_; }
    // A control by its id (ui/control_ids.h), in the window or the folder group.
    HWND control(int id) const;

private:
    HWND main_ = nullptr;
};

// Window texts and input.
std::string windowText(HWND window);  // WM_GETTEXT
// The same in UTF-16, as the window holds it, whatever the system's code page.
std::wstring windowTextWide(HWND window);
void setWindowText(HWND window, const std::string& text);  // WM_SETTEXT
void click(HWND button);                                   // BM_CLICK, posted: never blocks on a long handler
// A real left click at the window's centre through the input queue, as a
// person would make it: a disabled or covered control does not get it.
void mouseClick(HWND window);
void pressKey(HWND window, UINT virtualKey);  // WM_KEYDOWN + WM_KEYUP, posted
void typeChar(HWND window, char c);           // WM_CHAR, posted
RECT windowRect(HWND window);                 // screen coordinates
RECT childRect(HWND child);                   // in its parent's client area
bool isVisible(HWND window);
bool isEnabled(HWND window);
// Waits until the window's text equals `expected` (or contains it).
bool waitText(HWND window, const std::string& expected, DWORD timeoutMs = defaultTimeoutMs);
bool waitTextContains(HWND window, const std::string& part, DWORD timeoutMs = defaultTimeoutMs);

// The static texts of a message box, in order, and its OK button.
std::vector<std::string> messageBoxTexts(HWND box);
HWND messageBoxButton(HWND box, int id = IDOK);

// Screen pixels.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row from the top
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
Screenshot captureScreen(const RECT& screenRect);
Screenshot captureWindow(HWND window);  // the whole window, frame included
Screenshot captureClient(HWND window);  // the client area
bool savePng(const Screenshot& picture, const std::string& path);
// Where screenshots go: build/win32/screenshots/<name>.png
std::string screenshotPath(const std::string& name);
std::uint32_t colorRef(COLORREF c);  // COLORREF -> 0x00RRGGBB

// The prefix's http handler: a recording program appends every address it is
// asked to open to a log; installUrlRecorder() registers it and empties the log.
void installUrlRecorder();
std::vector<std::string> recordedUrls();

// A Unix symbolic link at `link` that leads to `target` (both Windows paths
// in the system's code page), made by /bin/ln outside Wine: under Wine it is
// what a junction or a symbolic link is on Windows. False when it did not
// appear in time.
bool makeUnixLink(const std::string& link, const std::string& target);
// The Unix path of a Windows path under Wine (UTF-16, as a Unix program's
// command line takes it); empty when not under Wine.
std::wstring unixPathOf(const std::string& path);
// Runs a shell command outside Wine and waits until it has ended; one in
// "(... &)" goes on in the background.
bool runUnixCommand(const std::wstring& command);

// Removes such a link (only a link): a fresh folder is then really fresh, as
// deleting it from Windows follows the link instead.
void removeUnixLink(const std::string& link);

// A text in the system's code page (the tests' GBK) as UTF-8, as the logs hold it.
std::string utf8(const std::string& ansi);
// Removes the Programs-list entry at key (below HKLM and HKCU, 64-bit view).
void deleteUninstallEntry(const char* key);

}  // namespace onesetup::testing
