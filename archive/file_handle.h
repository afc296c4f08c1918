// FileHandle: the one owner of a Win32 file handle, closed when it goes.
#pragma once

#include <windows.h>

#include <utility>

namespace onesetup {

// Owns one Win32 file handle, with INVALID_HANDLE_VALUE as its empty state, and closes it on
// destruction or reset. It can be moved but not copied, so at most one object closes the handle.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : handle_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        // Self-move is skipped; otherwise reset would close the handle just before taking it back.
        if (this != &other) {
            reset();
            handle_ = other.release();
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    void reset() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace onesetup
