// One window procedure for the program's own window classes. The object given
// as the creation parameter (CreateWindowEx's last argument) owns the window:
// it learns its window at WM_NCCREATE (attachWindow(window)) and loses it at
// WM_NCDESTROY (attachWindow(nullptr)), and every message in between goes to
// its onMessage. Messages the window gets before or after that go to the
// default procedure. An owner class names this template its friend and
// registers ownedWindowProcedure<Owner> as its class's procedure. Windows
// code only.
#pragma once

#include <windows.h>

namespace onesetup {

template <typename Owner>
LRESULT CALLBACK ownedWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = static_cast<Owner*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        if (created) created->attachWindow(window);
    }
    auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!owner) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        owner->attachWindow(nullptr);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return owner->onMessage(window, message, wParam, lParam);
}

}  // namespace onesetup
