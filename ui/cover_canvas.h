// The cover canvas 画板版权图片: it keeps the picture bytes it is given,
// decodes them at its first paint, keeps the decoded picture until the bytes
// are written again, and draws it tiled from its top-left corner. Bytes that
// are not a picture are dropped at that paint and the background shows. At a
// display scale above or below 100 % the picture is first resized smoothly by
// the same factor as the window, so the canvas looks as it does at 100 %.
#pragma once

#include <windows.h>

#include "core/byte_set.h"
#include "core/handles.h"
#include "ui/display_scale.h"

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
    // The window's DPI (96 at first): the picture is drawn scaled by dpi / 96.
    void setDpi(int dpi);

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
    int dpi_ = designDpi;
    GdiObject<HBRUSH> tiles_;  // a pattern brush of the decoded picture, at the DPI's size
};

}  // namespace onesetup
