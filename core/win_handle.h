// WinHandle: the one owner of a Windows kernel handle (a file, a snapshot, a
// process, a thread), closed when its owner goes. The platform reports a
// failed open with a null handle or with INVALID_HANDLE_VALUE, depending on
// the function, so both mean "no handle" here. Windows code only.
#pragma once

#include <windows.h>

#include <utility>

namespace onesetup {

class WinHandle {
public:
    WinHandle() = default;
    explicit WinHandle(HANDLE handle) : handle_(handle) {}
    ~WinHandle() { reset(); }
    WinHandle(WinHandle&& other) noexcept : handle_(other.release()) {}
    WinHandle& operator=(WinHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.release();
        }
        return *this;
    }
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;

    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    // Hands the handle to a new owner; this one is left empty.
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset() {
        if (*this) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace onesetup
