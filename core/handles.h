// The owners of Windows handles: one class, parameterised by the function
// that releases its kind of handle. An owner releases its handle exactly once,
// when it goes or is reset; it can be moved, never copied. Windows code only.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shtypes.h>

#include <type_traits>
#include <utility>

namespace onesetup {

template <typename Handle, auto releaseHandle>
class HandleOwner {
public:
    HandleOwner() = default;
    explicit HandleOwner(Handle handle) : handle_(handle) {}
    ~HandleOwner() { reset(); }
    HandleOwner(HandleOwner&& other) noexcept : handle_(other.release()) {}
    HandleOwner& operator=(HandleOwner&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;

    // A null handle is no handle; for kernel handles INVALID_HANDLE_VALUE is
    // none either, as some functions report a failed open with it.
    explicit operator bool() const { return isHandle(handle_); }
    Handle get() const { return handle_; }
    // Hands the handle to a new owner; this one is left empty.
    Handle release() { return std::exchange(handle_, Handle()); }
    // Releases the handle held and takes the new one (by default none).
    void reset(Handle handle = Handle()) {
        if (isHandle(handle_)) releaseHandle(handle_);
        handle_ = handle;
    }
    // For a function that hands out a handle through a pointer: the old
    // handle is released first.
    Handle* receive() {
        reset();
        return &handle_;
    }

private:
    static bool isHandle(Handle handle) {
        if constexpr (std::is_same_v<Handle, HANDLE>) {
            return handle != nullptr && handle != INVALID_HANDLE_VALUE;
        } else {
            return handle != nullptr;
        }
    }

    Handle handle_ = Handle();
};

// The release functions, each a function of the program's own: the address
// of a function imported from a DLL is no constant some compilers take as a
// template argument.
namespace handleRelease {
inline void closeHandle(HANDLE handle) { CloseHandle(handle); }
inline void deleteGdiObject(HGDIOBJ object) { DeleteObject(object); }
inline void destroyIcon(HICON icon) { DestroyIcon(icon); }
inline void closeKey(HKEY key) { RegCloseKey(key); }
inline void unmapView(const void* view) { UnmapViewOfFile(view); }
inline void freeItemList(ITEMIDLIST* items) { CoTaskMemFree(items); }
inline void destroyWindow(HWND window) { DestroyWindow(window); }
template <typename Interface>
void releaseInterface(Interface* pointer) {
    pointer->Release();
}
}  // namespace handleRelease

// A kernel handle: a file, a mapping, a snapshot, a process, a thread.
using WinHandle = HandleOwner<HANDLE, handleRelease::closeHandle>;
// A font, brush or bitmap.
template <typename Gdi>
using GdiObject = HandleOwner<Gdi, handleRelease::deleteGdiObject>;
// An icon made by the program (not a shared resource icon).
using IconHandle = HandleOwner<HICON, handleRelease::destroyIcon>;
// An open registry key.
using RegistryKey = HandleOwner<HKEY, handleRelease::closeKey>;
// A view of a mapped file.
using MappedView = HandleOwner<const void*, handleRelease::unmapView>;
// An item list the shell handed out.
using ShellItemList = HandleOwner<ITEMIDLIST*, handleRelease::freeItemList>;

// A window the program made and destroys itself (not one owned by a window object).
using WindowHandle = HandleOwner<HWND, handleRelease::destroyWindow>;

// A COM interface pointer, with the interface's members at hand.
template <typename Interface>
class ComPtr : public HandleOwner<Interface*, handleRelease::releaseInterface<Interface>> {
public:
    Interface* operator->() const { return this->get(); }
    // For the out-parameter of CoCreateInstance and QueryInterface.
    void** out() { return reinterpret_cast<void**>(this->receive()); }
};

}  // namespace onesetup
