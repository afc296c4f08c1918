// The cover canvas 画板版权图片: it keeps the picture bytes it is given,
// decodes them at its first paint, keeps the decoded picture until the bytes
// are written again, and draws it tiled from its top-left corner. Bytes that
// are not a picture are dropped at that paint and the background shows.
#pragma once

#include <windows.h>

#include "core/byte_set.h"
#include "core/handles.h"

namespace onesetup {

class CoverCanvas {
public:
    static constexpr const wchar_t* windowClass = L"OneSetupCoverCanvas";
    static bool registerClass(HINSTANCE instance);

    // The canvas window, a child of parent; the canvas object must outlive
    // it. A click on it calls onClick (when given).
    HWND create(HWND parent, int id, const RECT& place, HINSTANCE instance, void (*onClick)() = nullptr);

    // Stores the bytes (nothing is decoded yet) and repaints.
    void setPicture(const ByteSet& bytes);
    // The bytes held: empty once they turned out not to be a picture.
    ByteSet picture() const { return bytes_; }

private:
    template <typename Owner>
    friend LRESULT CALLBACK ownedWindowProcedure(HWND, UINT, WPARAM, LPARAM);
    void attachWindow(HWND window);
    LRESULT onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void paint(HDC dc, const RECT& area);
    // The tiles brush, decoded from the bytes on first use; false when they are no picture.
    bool prepareTiles();

    HWND window_ = nullptr;
    void (*onClick_)() = nullptr;
    ByteSet bytes_;
    GdiObject<HBRUSH> tiles_;  // a pattern brush of the decoded picture
};

}  // namespace onesetup
