#include "ui/cover_canvas.h"

#include <cstring>
#include <vector>

#include "core/window_procedure.h"
#include "pictures/picture.h"
#include "ui/display_scale.h"
#include "ui/picture_scaling.h"
#include "ui/window_class.h"

namespace onesetup {
namespace {

std::uint32_t canvasBackground() {
    const COLORREF c = GetSysColor(COLOR_BTNFACE);
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// A pattern brush showing the (opaque) picture at its size.
GdiObject<HBRUSH> tilesBrush(const Picture& picture) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = picture.width;
    header.biHeight = picture.height;  // rows from the bottom, as a packed bitmap has them
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
    std::vector<std::uint8_t> packed(sizeof header + rowBytes * static_cast<std::size_t>(picture.height));
    std::memcpy(packed.data(), &header, sizeof header);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        std::memcpy(packed.data() + sizeof header + rowBytes * static_cast<std::size_t>(picture.height - 1 - y),
                    &picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width)], rowBytes);
    }
    return GdiObject<HBRUSH>(CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS));
}

// Only the part that fits on the canvas is ever seen: a picture larger than
// the canvas shows its top-left corner once.
Picture topLeftPart(const Picture& picture, std::int32_t width, std::int32_t height) {
    if (picture.width <= width && picture.height <= height) return picture;
    Picture part;
    part.width = picture.width < width ? picture.width : width;
    part.height = picture.height < height ? picture.height : height;
    for (std::int32_t y = 0; y < part.height; ++y) {
        const auto row = picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width;
        part.pixels.insert(part.pixels.end(), row, row + part.width);
    }
    return part;
}

// What one tile shows on a canvas of width × height pixels at `dpi`: the
// picture at its natural size times dpi / 96, smoothly resized, of which only
// the part that fits on the canvas. Transparent parts are blended with the
// canvas background first, since brushes have no alpha (and so the filter
// never mixes in the colour of a transparent pixel).
Picture tileAtDpi(const Picture& decoded, std::int32_t width, std::int32_t height, int dpi) {
    if (dpi == designDpi) return composeOver(topLeftPart(decoded, width, height), canvasBackground());
    // The part that shows once resized, and a pixel more for the filter's reach.
    const Picture part = topLeftPart(decoded, MulDiv(width, designDpi, dpi) + 2, MulDiv(height, designDpi, dpi) + 2);
    const Picture scaled = smoothlyScaled(composeOver(part, canvasBackground()), scaledForDpi(part.width, dpi),
                                          scaledForDpi(part.height, dpi));
    return topLeftPart(scaled, width, height);
}

}  // namespace

bool CoverCanvas::registerClass(HINSTANCE instance) {
    return registerWindowClass(buttonFaceClass(instance, ownedWindowProcedure<CoverCanvas>, windowClass, IDC_HAND));
}

HWND CoverCanvas::create(HWND parent, int id, const RECT& place, HINSTANCE instance, void (*onClick)()) {
    onClick_ = onClick;
    return CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE, place.left, place.top, place.right - place.left,
                           place.bottom - place.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           instance, this);
}

void CoverCanvas::setPicture(const ByteSet& bytes) {
    bytes_ = bytes;
    tiles_.reset();
    if (window_) InvalidateRect(window_, nullptr, TRUE);
}

void CoverCanvas::setDpi(int dpi) {
    if (dpi == dpi_) return;
    dpi_ = dpi;
    tiles_.reset();  // made again at the next paint, from the bytes
    if (window_) InvalidateRect(window_, nullptr, TRUE);
}

bool CoverCanvas::prepareTiles() {
    if (tiles_) return true;
    if (bytes_.empty()) return false;
    const std::optional<Picture> decoded = decodePicture(bytes_);
    RECT canvas{};
    GetClientRect(window_, &canvas);
    if (decoded && canvas.right > 0 && canvas.bottom > 0)
        tiles_ = tilesBrush(tileAtDpi(*decoded, canvas.right, canvas.bottom, dpi_));
    if (!tiles_) bytes_ = ByteSet();  // not a picture: dropped for good
    return static_cast<bool>(tiles_);
}

void CoverCanvas::paint(HDC dc, const RECT& area) {
    if (!prepareTiles()) {
        FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
        return;
    }
    // Tiles start at the canvas's top-left corner; the window clips them at its edges.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    FillRect(dc, &area, tiles_.get());
}

void CoverCanvas::attachWindow(HWND window) { window_ = window; }

LRESULT CoverCanvas::onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;  // WM_PAINT covers the whole area
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            paint(dc, ps.rcPaint);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_LBUTTONUP:
            if (onClick_) onClick_();
            return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace onesetup
