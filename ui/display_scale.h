// The display scale of the installer's windows. Every window is designed in
// pixels at 96 DPI (100 %); at another scale each size and place is that
// design multiplied by dpi / 96, so the window looks the same, only larger.
#pragma once

#include <windows.h>

namespace onesetup {

constexpr int designDpi = 96;

// A design value (pixels at 96 DPI) at `dpi`, rounded to the nearest pixel.
int scaledForDpi(int designPixels, int dpi);

// The DPI the system gives the whole program: the screen's LOGPIXELSY.
int systemDpi();

// The DPI of the monitor the window is on: GetDpiForWindow where the system
// has it (Windows 10 1607 and later), else the screen's LOGPIXELSY.
int windowDpi(HWND window);

// A system metric (SM_CXICON, ...) for `dpi`: GetSystemMetricsForDpi where
// the system has it, else the metric at the system's DPI scaled to `dpi`.
int systemMetricForDpi(int index, int dpi);

// The stock GUI font's description, its height made for `dpi` (the stock
// font itself is made for the system's DPI).
LOGFONTW guiFontForDpi(int dpi);

}  // namespace onesetup
