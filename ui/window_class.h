// The installer's own window classes: all painted on the button-face colour.
#pragma once

#include <windows.h>

namespace onesetup {

inline WNDCLASSEXA buttonFaceClass(HINSTANCE instance, WNDPROC procedure, const char* name, LPCSTR cursor) {
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = procedure;
    c.hInstance = instance;
    c.hCursor = LoadCursor(nullptr, cursor);
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = name;
    return c;
}

// True when the class is registered, also when an earlier window registered it.
inline bool registerWindowClass(const WNDCLASSEXA& c) {
    return RegisterClassExA(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace onesetup
