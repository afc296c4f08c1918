/*
 * Converts 96-DPI design sizes, system metrics and the GUI font to a given DPI. The per-window and
 * per-DPI user32 functions are looked up by name once each, in function-local statics. When a
 * function is absent, the code falls back on the screen's DPI and scales system values by dpi /
 * systemDpi with MulDiv.
 */
#include "ui/display_scale.h"

namespace onesetup {
namespace {

// Looked up at run time: importing them would keep the installer from
// starting on the Windows versions that lack them (Windows 7 to 10 1511).
template <typename Function>
Function user32Function(const char* name) {
    // Gives null when user32 lacks the export, and every caller checks for that.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

int scaledForDpi(int designPixels, int dpi) {
    if (dpi == designDpi) return designPixels;
    // MulDiv rounds to the nearest pixel: 100 at 144 DPI gives 150, and 7 at 120 gives 8.75,
    // rounded to 9.
    return MulDiv(designPixels, dpi, designDpi);
}

int systemDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    // Gives 96 when there is no screen DC or it reports no DPI.
    return dpi > 0 ? dpi : designDpi;
}

int windowDpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = user32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow != nullptr && window != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        // A zero result falls through to systemDpi.
        if (dpi > 0) return static_cast<int>(dpi);
    }
    return systemDpi();
}

int systemMetricForDpi(int index, int dpi) {
    using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);
    static const auto forDpi = user32Function<GetSystemMetricsForDpiFunction>("GetSystemMetricsForDpi");
    if (forDpi != nullptr) return forDpi(index, static_cast<UINT>(dpi));
    const int system = systemDpi();
    const int metric = GetSystemMetrics(index);
    // For example, a 32-pixel metric at a system DPI of 96, asked for at 144, becomes 48.
    return dpi == system ? metric : MulDiv(metric, dpi, system);
}

LOGFONTW guiFontForDpi(int dpi) {
    LOGFONTW font{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    const int system = systemDpi();
    // lfHeight may be negative for a character height; MulDiv keeps its sign.
    if (dpi != system) font.lfHeight = MulDiv(font.lfHeight, dpi, system);
    return font;
}

}  // namespace onesetup
