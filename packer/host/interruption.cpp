#include "packer/host/interruption.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <pthread.h>
#include <unistd.h>
#endif

namespace onesetup {

namespace {

// The one list of what an interrupt must remove: process-wide, because a
// signal ends the whole process whichever thread made the file.
struct TemporaryFiles {
    std::mutex mutex;
    std::multiset<std::filesystem::path> paths;
};

TemporaryFiles& temporaryFiles() {
    static TemporaryFiles files;
    return files;
}

// Removes every listed file and ends the process. The lock is kept: no file
// is added or committed after this point.
[[noreturn]] void removeAllAndExit(int code) {
    TemporaryFiles& files = temporaryFiles();
    files.mutex.lock();
    for (const std::filesystem::path& path : files.paths) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
#ifdef _WIN32
    ExitProcess(static_cast<UINT>(code));
#else
    _exit(code);
#endif
}

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD) { removeAllAndExit(130); }
#endif

}  // namespace

void removeTemporaryFilesOnInterrupt() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    // The signals are blocked in every thread (threads started later inherit
    // the mask) and taken by one thread of their own, so the removal runs as
    // ordinary code, not inside a signal handler.
    static sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([] {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {
        }
        removeAllAndExit(128 + signal);
    }).detach();
#endif
}

void removedOnInterrupt(const std::filesystem::path& path, bool add) {
    TemporaryFiles& files = temporaryFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    if (add) {
        files.paths.insert(path);
    } else if (const auto it = files.paths.find(path); it != files.paths.end()) {
        files.paths.erase(it);
    }
}

}  // namespace onesetup
