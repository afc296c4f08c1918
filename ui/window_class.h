// The installer's own window classes: all painted on the button-face colour.
#pragma once

#include <windows.h>

namespace onesetup {

inline WNDCLASSEXW buttonFaceClass(HINSTANCE instance, WNDPROC procedure, const wchar_t* name, LPCSTR cursor) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = procedure;
    c.hInstance = instance;
    c.hCursor = LoadCursorA(nullptr, cursor);  // a predefined cursor: a number, no text
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = name;
    return c;
}

// True when the class is registered, also when an earlier window registered it.
inline bool registerWindowClass(const WNDCLASSEXW& c) {
    return RegisterClassExW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace onesetup
