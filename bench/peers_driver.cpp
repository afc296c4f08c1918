// The timing driver of bench/peers.sh: starts our Setup.exe or an NSIS
// installer under Wine and measures, with QueryPerformanceCounter, what a
// person would wait for. Both programs are measured by the same code.
//
//   peers_driver startup ours|nsis EXE
//       process start -> its first visible top-level window of any kind, and
//       -> its real first page (ours: the main window; NSIS: the installer
//       dialog, not the "verifying installer" window of its data check);
//       then closes it and waits for the exit.
//   peers_driver install-ours EXE TARGET
//       goes to the install page, types TARGET into the path box and clicks
//       "安 装": click -> "正在解压完毕！" in the status log, and that time less
//       the installer's fixed three-second wait; then waits for the exit.
//       Also click -> exit, less that wait and the fixed second the installer
//       leaves the started program before it goes: the whole install's work.
//   peers_driver install-nsis EXE TARGET
//   peers_driver silent EXE TARGET
//       EXE /S /D=TARGET: process start -> exit (NSIS's or ours).
//
// It prints key=value lines; anything else it says goes to stderr. Exit
// code 0 only when the measured run went as it should.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/driver.h"
#include "ui/control_ids.h"

using namespace onesetup::testing;
namespace ids = onesetup::controlIds;

namespace {

constexpr DWORD longTimeoutMs = 600000;
// How often the clock-running waits look: short against the times measured
// (hundreds of milliseconds and more), long enough to leave the CPU to the
// program measured.
constexpr DWORD pollMs = 2;
constexpr DWORD logPollMs = 5;
// The wait between 正在准备安装 and the unpacking that every install makes.
constexpr double fixedWaitMs = 3000.0;
// The wait between starting the installed program (or not) and the exit.
constexpr double exitWaitMs = 1000.0;

class Stopwatch {
public:
    Stopwatch() {
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&start_);
    }
    double elapsedMs() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - start_.QuadPart) * 1000.0 / static_cast<double>(frequency_.QuadPart);
    }

private:
    LARGE_INTEGER frequency_;
    LARGE_INTEGER start_;
};

void report(const char* key, double value) { std::printf("%s=%.1f\n", key, value); }
void report(const char* key, const std::string& value) { std::printf("%s=%s\n", key, value.c_str()); }

int fail(const std::string& why) {
    std::fprintf(stderr, "peers_driver: %s\n", why.c_str());
    return 1;
}

std::string className(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The visible top-level windows of one process.
struct WindowSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK collectVisible(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window)) search->found.push_back(window);
    return TRUE;
}

std::vector<HWND> visibleWindows(DWORD processId) {
    WindowSearch search{processId, {}};
    EnumWindows(collectVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The window a person works with. NSIS's installer dialog has its Next and
// Cancel buttons (ids 1 and 2); the window of its data check has only a text.
bool isFirstPage(HWND window, bool ours) {
    if (ours) return className(window) == ids::mainWindowClass;
    return className(window) == "#32770" && GetDlgItem(window, IDOK) && GetDlgItem(window, IDCANCEL);
}

// Closes the program as a person would. NSIS may ask whether to quit: yes.
// A program that does not end in time is ended.
std::string closeProgram(Process& program, HWND page, bool ours) {
    if (ours) {
        PostMessageA(page, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        PostMessageA(page, WM_CLOSE, 0, 0);
    }
    bool ended = waitUntil(
        [&] {
            for (HWND window : visibleWindows(program.id())) {
                if (window != page && className(window) == "#32770" && GetDlgItem(window, IDYES)) {
                    click(GetDlgItem(window, IDYES));
                }
            }
            return !program.running();
        },
        30000);
    if (ended) return "closed";
    program.terminate();
    return "terminated";
}

int measureStartup(const std::string& exe, bool ours) {
    Stopwatch clock;
    Process program = Process::start(exe);
    if (!program.started()) return fail("could not start " + exe);
    double firstWindowMs = -1;
    std::string firstWindowKind;
    HWND page = nullptr;
    while (!page) {
        for (HWND window : visibleWindows(program.id())) {
            if (firstWindowMs < 0) {
                firstWindowMs = clock.elapsedMs();
                firstWindowKind = isFirstPage(window, ours) ? "first-page" : "other";
            }
            if (isFirstPage(window, ours)) page = window;
        }
        if (page) break;
        if (!program.running()) return fail("the program ended before showing its first page");
        if (clock.elapsedMs() > longTimeoutMs) return fail("no first page in time");
        Sleep(pollMs);
    }
    const double firstPageMs = clock.elapsedMs();
    report("first_window_ms", firstWindowMs);
    report("first_page_ms", firstPageMs);
    report("first_window", firstWindowKind);
    report("close", closeProgram(program, page, ours));
    return 0;
}

int measureOurInstall(const std::string& exe, const std::string& target) {
    Installer installer = Installer::launch(exe);
    if (!installer.waitMainWindow(longTimeoutMs)) return fail("the installer window did not appear");
    HWND accept = installer.control(ids::accept);
    HWND pathBox = installer.control(ids::pathBox);
    HWND log = installer.control(ids::content);
    if (!accept || !pathBox || !log) return fail("the installer's controls were not found");
    if (!waitText(accept, "接 受")) return fail("the licence page did not appear");
    click(accept);
    if (!waitText(accept, "安 装")) return fail("the install page did not appear");
    setWindowText(pathBox, target);
    if (windowText(pathBox) != target) return fail("the path box did not take the target folder");

    Stopwatch clock;  // just before the click
    click(accept);
    double archiveWrittenMs = -1;  // "正在提取文件" follows the temporary archive's write
    for (;;) {
        const std::string text = windowText(log);
        if (archiveWrittenMs < 0 && text.find("正在提取文件。。。") != std::string::npos) {
            archiveWrittenMs = clock.elapsedMs();
        }
        if (text.find("正在解压完毕！") != std::string::npos) break;
        if (text.find("失败") != std::string::npos) return fail("the install failed");
        if (!installer.running()) return fail("the installer ended before unpacking everything");
        if (clock.elapsedMs() > longTimeoutMs) return fail("the install did not end in time");
        Sleep(logPollMs);
    }
    const double doneMs = clock.elapsedMs();
    report("click_to_unpacked_ms", doneMs);
    report("install_work_ms", doneMs - fixedWaitMs);
    // The two parts of the work: the temporary archive (after the wait), then unpacking it.
    report("archive_write_ms", archiveWrittenMs - fixedWaitMs);
    report("unpack_ms", doneMs - archiveWrittenMs);
    const DWORD code = installer.waitExit(longTimeoutMs);
    report("click_to_done_ms", clock.elapsedMs() - fixedWaitMs - exitWaitMs);
    report("exit_code", std::to_string(code));
    return code == 0 ? 0 : fail("the installer ended with code " + std::to_string(code));
}

int measureSilentInstall(const std::string& exe, const std::string& target) {
    Stopwatch clock;
    // /D= comes last and unquoted, spaces and all, as NSIS wants it.
    Process installer = Process::start(exe, "/S /D=" + target);
    if (!installer.started()) return fail("could not start " + exe);
    const DWORD code = installer.waitExit(longTimeoutMs);
    const double doneMs = clock.elapsedMs();
    if (code == 0xFFFFFFFF) return fail("the installer did not end in time");
    report("install_work_ms", doneMs);
    report("exit_code", std::to_string(code));
    return code == 0 ? 0 : fail("the silent install ended with code " + std::to_string(code));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "startup" && argc == 4) {
        const std::string kind = argv[2];
        if (kind != "ours" && kind != "nsis") return fail("startup takes ours or nsis");
        return measureStartup(argv[3], kind == "ours");
    }
    if (command == "install-ours" && argc == 4) return measureOurInstall(argv[2], argv[3]);
    if ((command == "install-nsis" || command == "silent") && argc == 4) return measureSilentInstall(argv[2], argv[3]);
    return fail("usage: peers_driver startup ours|nsis EXE | install-ours EXE TARGET | install-nsis EXE TARGET | "
                "silent EXE TARGET");
}
