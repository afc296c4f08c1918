/*
 * Runs two callables at once, one on a new thread and one on the caller's. Each one's exception is
 * caught into an exception_ptr and rethrown only after both have finished.
 */
#include "core/side_by_side.h"

#include <exception>

#ifdef _WIN32
// The Windows thread calls directly: std::thread would link libstdc++'s
// thread, error and string support into the installer stub for this one use.
#include <process.h>
#include <windows.h>
#else
#include <system_error>
#include <thread>
#endif

namespace onesetup {

namespace {

// Lives on runSideBySide's stack, which outlasts the thread because the thread is waited for
// before the function returns.
struct BackgroundWork {
    const std::function<void()>* work;
    std::exception_ptr failure;

    void run() {
        try {
            (*work)();
        } catch (...) {
            failure = std::current_exception();
        }
    }
};

#ifdef _WIN32
unsigned __stdcall runBackground(void* argument) {
    static_cast<BackgroundWork*>(argument)->run();
    return 0;
}
#endif

}  // namespace

void runSideBySide(const std::function<void()>& background, const std::function<void()>& foreground) {
    BackgroundWork side{&background, nullptr};
    std::exception_ptr foregroundFailure;
    auto runForeground = [&] {
        try {
            foreground();
        } catch (...) {
            foregroundFailure = std::current_exception();
        }
    };
#ifdef _WIN32
    // _beginthreadex returns 0 when no thread starts. Both then run here in turn, background
    // first.
    const auto thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, runBackground, &side, 0, nullptr));
    if (thread == nullptr) {
        side.run();
        runForeground();
    } else {
        runForeground();
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
#else
    try {
        // std::thread's constructor throws std::system_error when it cannot start a thread.
        std::thread thread([&side] { side.run(); });
        runForeground();
        thread.join();
    } catch (const std::system_error&) {  // no thread could be started
        side.run();
        runForeground();
    }
#endif
    // A background exception is dropped when the foreground also threw.
    if (foregroundFailure) std::rethrow_exception(foregroundFailure);
    if (side.failure) std::rethrow_exception(side.failure);
}

}  // namespace onesetup
