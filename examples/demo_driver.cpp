// Drives the sample installer the way a person would, under Wine: reads the
// licence, accepts, keeps the proposed folder, installs, and then reports
// what ended up where. Used by ./run demo.
//   demo-driver.exe SETUP_EXE SCREENSHOT_FOLDER
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "tests/e2e/driver.h"
#include "ui/control_ids.h"

using namespace onesetup::testing;
namespace ids = onesetup::controlIds;

namespace {

// The installer's texts are GBK; the terminal reading us is UTF-8.
std::string utf8(const std::string& gbk) {
    // Each conversion runs twice: a first call with no buffer returns the length needed, a second
    // fills a string of that size. Code page 936 is GBK. Because the input length is given
    // explicitly, no terminating null is counted, so neither string carries one.
    int wide = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), &w[0], wide);
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &out[0], n, nullptr, nullptr);
    return out;
}

// Writes the raw bytes rather than formatting them, and flushes at once so the lines keep their
// order with anything else the run prints.
void say(const std::string& gbkLine) {
    std::string line = utf8(gbkLine) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The folder must already end with a backslash, since "*" and the names are appended directly;
// each level down adds that backslash and two spaces of indent.
void listTree(const std::string& folder, const std::string& indent) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = found.cFileName;
        // Without skipping these two entries the recursion would descend into the same folder, or
        // its parent, without end.
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            say(indent + name + "\\");
            listTree(folder + name + "\\", indent + "  ");
        } else {
            say(indent + name + "  (" + std::to_string(found.nFileSizeLow) + " bytes)");
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// Needs COM started in this thread, which main does before calling it; the .lnk file is read
// through the shell link's IPersistFile.
void describeShortcut(const std::string& linkPath) {
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        std::wstring wide(MAX_PATH, L'\0');
        int n = MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, &wide[0], MAX_PATH);
        // With -1 as the input length the count includes the terminating null, so n - 1 drops it;
        // a failed conversion gives an empty path, and Load then fails.
        wide.resize(n > 0 ? n - 1 : 0);
        if (SUCCEEDED(file->Load(wide.c_str(), STGM_READ))) {
            // Zero-filled, so a GetPath or GetDescription call that writes nothing prints an empty
            // field.
            char target[MAX_PATH] = {};
            char description[INFOTIPSIZE] = {};
            link->GetPath(target, MAX_PATH, nullptr, 0);
            link->GetDescription(description, INFOTIPSIZE);
            say("  target:      " + std::string(target));
            say("  description: " + std::string(description));
        }
        file->Release();
    }
    link->Release();
}

// Returns 1 so that main can end with return fail(...).
int fail(const std::string& why) {
    say("demo: " + why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: demo-driver SETUP_EXE SCREENSHOT_FOLDER");
    std::string setup = argv[1];
    std::string shots = argv[2];
    // The picture names are appended directly, so the folder needs its trailing backslash.
    if (shots.back() != '\\') shots += '\\';
    // Required for describeShortcut's CoCreateInstance.
    CoInitialize(nullptr);

    Installer installer = Installer::launch(setup);
    HWND window = installer.waitMainWindow();
    if (!window) return fail("the installer window did not appear");
    HWND accept = installer.control(ids::accept);
    waitText(accept, "接 受");
    say("licence page:  " + windowText(window));
    Sleep(300);  // let the cover and the text paint before the picture is taken
    savePng(captureWindow(window), shots + "licence-page.png");

    // The same button serves both pages; its caption changing to the install text is how the
    // install page is recognised.
    click(accept);
    if (!waitText(accept, "安 装")) return fail("the install page did not appear");
    say("install page:  " + windowText(window));
    // The proposed folder is read before installing and kept as it is; the listing below depends
    // on it.
    std::string target = windowText(installer.control(ids::pathBox));
    say("target folder: " + target);
    Sleep(300);
    savePng(captureWindow(window), shots + "install-page.png");

    HWND log = installer.control(ids::content);
    click(accept);
    // Waits up to 60 seconds for the log to show the extraction line, so the third picture shows
    // the installation under way.
    waitTextContains(log, "正在解压", 60000);
    savePng(captureWindow(window), shots + "installing.png");
    DWORD code = installer.waitExit(120000);
    // 0xFFFFFFFF is taken to mean the installer did not exit within the 120 seconds.
    if (code == 0xFFFFFFFF) return fail("the installer did not end");
    say("installer exit code: " + std::to_string(code));

    if (!target.empty() && target.back() != '\\') target += '\\';
    say("installed files under " + target + "Sample\\:");
    listTree(target + "Sample\\", "  ");

    char desktop[MAX_PATH] = {};
    // The return value is not checked; on failure desktop stays empty and the path becomes
    // "\Sample.lnk", which is then reported missing.
    SHGetSpecialFolderPathA(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE);
    std::string link = std::string(desktop) + "\\Sample.lnk";
    say("desktop shortcut " + link + (fileExists(link) ? ":" : ": missing"));
    if (fileExists(link)) describeShortcut(link);

    std::string record = target + "Sample\\launched.txt";
    // Sample.exe writes launched.txt beside itself when the installer starts it, possibly after
    // the installer has exited, so the file is polled for up to 10 seconds. Only this result
    // decides the exit code.
    bool launched = waitUntil([&] { return fileExists(record); }, 10000);
    say("the launched program recorded" + std::string(launched ? ":" : ": nothing"));
    if (launched) say(readFile(record));
    CoUninitialize();
    return launched ? 0 : 1;
}
