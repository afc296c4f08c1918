// The real installer at one display scale (96, 120, 144 or 192 DPI, named by
// ONESETUP_DPI; tests/e2e/display_scale.sh sets the prefix to it and starts
// Wine anew on a screen of that density). Both pages are the 96-DPI layout
// times dpi / 96, the window too, every caption of a button and a label is
// drawn whole inside its control in a font scaled alike (measured with the
// real fonts in the unit test DisplayScale.CaptionsFitAtEveryScale), and the
// cover is the picture scaled smoothly, then tiled.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "pictures/tests/test_pictures.h"
#include "tests/e2e/driver.h"
#include "ui/control_ids.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

namespace ids = controlIds;

// The driver measures in real pixels: as a program aware of the scale, so
// the system does not shrink what it reports to 96 DPI for it.
const bool dpiAware = SetProcessDPIAware() != FALSE;

int expectedDpi() {
    const char* value = std::getenv("ONESETUP_DPI");
    return value ? std::atoi(value) : 0;
}

struct Place {
    int left, top, width, height;
};

int scaledForTest(int pixels, int dpi) { return static_cast<int>(std::lround(pixels * dpi / 96.0)); }

RECT clientRect(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return r;
}

// The 96-DPI place times the scale, each value within a pixel of rounding.
::testing::AssertionResult scaledFrom(const RECT& actual, Place design, int dpi) {
    const double k = dpi / 96.0;
    const Place a{actual.left, actual.top, actual.right - actual.left, actual.bottom - actual.top};
    const double want[] = {design.left * k, design.top * k, design.width * k, design.height * k};
    const int got[] = {a.left, a.top, a.width, a.height};
    for (int i = 0; i < 4; ++i) {
        if (got[i] < want[i] - 1.0 || got[i] > want[i] + 1.0)
            return ::testing::AssertionFailure()
                   << "at (" << a.left << ", " << a.top << ") " << a.width << " x " << a.height << ", expected ("
                   << want[0] << ", " << want[1] << ") " << want[2] << " x " << want[3] << " within 1 px";
    }
    return ::testing::AssertionSuccess();
}

// The box around a caption's dark pixels (the text; the window's fonts are
// not readable from another process, so the test looks at what is drawn),
// in the control's client area; empty when nothing dark is drawn. The
// outermost `frame` pixels (a button's edges) are left out.
RECT inkBox(HWND control, int frame) {
    const Screenshot shot = captureClient(control);
    RECT ink{shot.width, shot.height, 0, 0};
    for (int y = frame; y < shot.height - frame; ++y)
        for (int x = frame; x < shot.width - frame; ++x) {
            const std::uint32_t p = shot.at(x, y);
            if (((p >> 16) & 0xFF) < 0xA0 && ((p >> 8) & 0xFF) < 0xA0 && (p & 0xFF) < 0xA0) {
                ink.left = std::min<LONG>(ink.left, x);
                ink.top = std::min<LONG>(ink.top, y);
                ink.right = std::max<LONG>(ink.right, x + 1);
                ink.bottom = std::max<LONG>(ink.bottom, y + 1);
            }
        }
    return ink.right > ink.left ? ink : RECT{};
}

struct Expected {
    int id;
    const char* what;
    Place place;   // at 96 DPI
    bool caption;  // a button or a label: its text must fit
};

const Expected licencePage[] = {
    {ids::cover, "cover", {8, 8, 94, 300}, false},
    {ids::content, "text box", {107, 8, 400, 300}, false},
    {ids::folderGroup, "folder group", {115, 80, 400, 84}, false},
    {ids::label1, "folder label", {5, 2, 80, 16}, true},
    {ids::pathBox, "path box", {5, 20, 312, 20}, false},
    {ids::browse, "browse button", {320, 18, 72, 24}, true},
    {ids::label2, "progress label", {5, 42, 80, 16}, true},
    {ids::progress, "progress bar", {5, 61, 384, 16}, false},
    {ids::accept, "accept button", {327, 319, 72, 24}, true},
    {ids::reject, "reject button", {431, 319, 72, 24}, true},
    {ids::hyperlink, "hyperlink box", {104, 320, 40, 16}, false},
};

void expectPage(const Installer& installer, const Expected* begin, const Expected* end, int dpi, const char* page) {
    for (const Expected* c = begin; c != end; ++c) {
        const HWND control = installer.control(c->id);
        ASSERT_NE(control, nullptr) << page << ": " << c->what;
        EXPECT_TRUE(scaledFrom(childRect(control), c->place, dpi)) << page << ": " << c->what;
        if (!c->caption || !isVisible(control)) continue;  // the licence page hides the folder group's
        // The caption is drawn whole, inside its control (clear of a
        // button's edges) and in a font of 12 pixels times the scale: its
        // characters are at least 3/4 of that tall (at 96 DPI 11 of 12).
        const bool button = c->id == ids::accept || c->id == ids::reject || c->id == ids::browse;
        const int frame = button ? scaledForTest(3, dpi) : 0;
        RECT ink{};
        const int fontPixels = scaledForTest(12, dpi);
        waitUntil(
            [&] {
                ink = inkBox(control, frame);
                return ink.bottom - ink.top >= fontPixels * 3 / 4;
            },
            5000);
        const RECT client = clientRect(control);
        const std::string what = std::string(page) + ": " + c->what + " \"" + windowText(control) + "\"";
        EXPECT_GE(ink.bottom - ink.top, fontPixels * 3 / 4) << what;
        EXPECT_LE(ink.bottom - ink.top, fontPixels + 1) << what;
        // Not cut off: a clear pixel on every side (a label's text starts at its left edge).
        EXPECT_GE(ink.left, button ? frame + 1 : 0) << what;
        EXPECT_LE(ink.right, client.right - frame - 1) << what;
        EXPECT_GE(ink.top, frame + 1) << what;
        EXPECT_LE(ink.bottom, client.bottom - frame - 1) << what;
    }
}

}  // namespace

TEST(DisplayScale, TheSessionRunsAtTheScaleAsked) {
    ASSERT_TRUE(dpiAware);
    const int dpi = expectedDpi();
    ASSERT_GT(dpi, 0) << "ONESETUP_DPI names the scale of this run (tests/e2e/display_scale.sh)";
    const HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), dpi);
    ReleaseDC(nullptr, screen);
}

TEST(DisplayScale, BothPagesAreTheLayoutTimesTheScale) {
    const int dpi = expectedDpi();
    ASSERT_GT(dpi, 0);
    const InstallSettings settings = sampleSettings();
    const std::string folder = freshFolder("display-scale");
    Installer installer = Installer::launch(writeInstaller(folder + "Setup.exe", settings));
    const HWND main = installer.waitMainWindow();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(waitText(main, settings.licenceTitle.str()));

    // The window: 520 x 380 at 96 DPI, centred on the screen.
    const RECT frame = windowRect(main);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    EXPECT_TRUE(scaledFrom(RECT{0, 0, width, height}, {0, 0, 520, 380}, dpi));
    EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    // The buttons still lie inside the client area.
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_GE(client.bottom, childRect(installer.control(ids::reject)).bottom);
    EXPECT_GE(client.right, childRect(installer.control(ids::reject)).right);

    expectPage(installer, std::begin(licencePage), std::end(licencePage), dpi, "licence page");
    const std::string shots = "display-scale-" + std::to_string(dpi) + "-";
    savePng(captureWindow(main), screenshotPath(shots + "licence-page"));

    click(installer.control(ids::accept));
    ASSERT_TRUE(waitText(installer.control(ids::accept), "安 装"));
    // The click left the focus on the button, whose focus rectangle is no
    // caption: the focus goes to the text box, as a person's click would take it.
    mouseClick(installer.control(ids::content));
    ASSERT_TRUE(waitUntil([&] {
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        return GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &gui) &&
               gui.hwndFocus == installer.control(ids::content);
    }));
    const Expected installPage[] = {
        {ids::content, "text box", {107, 8, 400, 216}, false},
        {ids::folderGroup, "folder group", {107, 224, 400, 84}, false},
        {ids::label1, "folder label", {5, 2, 80, 16}, true},
        {ids::pathBox, "path box", {5, 20, 312, 20}, false},
        {ids::browse, "browse button", {320, 18, 72, 24}, true},
        {ids::label2, "progress label", {5, 42, 80, 16}, true},
        {ids::progress, "progress bar", {5, 61, 384, 16}, false},
        {ids::accept, "install button", {327, 319, 72, 24}, true},
        {ids::reject, "cancel button", {431, 319, 72, 24}, true},
    };
    expectPage(installer, std::begin(installPage), std::end(installPage), dpi, "install page");
    // The page is drawn once the path box shows its white interior.
    const HWND pathBox = installer.control(ids::pathBox);
    EXPECT_TRUE(waitUntil(
        [&] {
            const Screenshot box = captureClient(pathBox);
            return box.width > 4 && box.at(box.width - 4, box.height / 2) == 0xFFFFFF;
        },
        5000));
    savePng(captureWindow(main), screenshotPath(shots + "install-page"));

    click(installer.control(ids::reject));
    EXPECT_EQ(installer.waitExit(), 0u);
}

TEST(DisplayScale, TheCoverIsScaledSmoothlyBeforeItIsTiled) {
    const int dpi = expectedDpi();
    ASSERT_GT(dpi, 0);
    // A smooth gradient (red across, green down), 47 x 100: it tiles two
    // across and three down at every scale.
    Picture gradient;
    gradient.width = 47;
    gradient.height = 100;
    for (int y = 0; y < gradient.height; ++y)
        for (int x = 0; x < gradient.width; ++x)
            gradient.pixels.push_back(0xFF000040u | static_cast<std::uint32_t>(x * 5) << 16 |
                                      static_cast<std::uint32_t>(y * 2) << 8);
    InstallSettings settings = sampleSettings();
    settings.coverPicture = ByteSet::copyOf(onesetup::testing::bmpFile(gradient));
    const std::string folder = freshFolder("display-scale-cover");
    Installer installer = Installer::launch(writeInstaller(folder + "Setup.exe", settings));
    const HWND main = installer.waitMainWindow();
    ASSERT_NE(main, nullptr);
    const HWND cover = installer.control(ids::cover);
    ASSERT_NE(cover, nullptr);

    // One tile is the picture times the scale.
    const int tileWidth = static_cast<int>(std::lround(47.0 * dpi / 96));
    const int tileHeight = static_cast<int>(std::lround(100.0 * dpi / 96));
    auto red = [](std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); };
    auto green = [](std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); };
    // Where the picture's gradient puts the centre of a screen pixel of the tile.
    auto expected = [](int at, int tile, int size, int step) {
        const double source = (at + 0.5) * size / tile - 0.5;
        return step * std::fmin(std::fmax(source, 0.0), size - 1.0);
    };
    std::string mismatch;
    Screenshot shot;
    const bool shows = waitUntil(
        [&] {
            shot = captureClient(cover);
            if (std::abs(shot.width - 94.0 * dpi / 96) > 1 || std::abs(shot.height - 300.0 * dpi / 96) > 1) {
                mismatch = "canvas of " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
                return false;
            }
            for (int y = 0; y < shot.height; ++y)
                for (int x = 0; x < shot.width; ++x) {
                    const std::uint32_t p = shot.at(x, y);
                    const int tx = x % tileWidth, ty = y % tileHeight;
                    if (std::abs(red(p) - expected(tx, tileWidth, 47, 5)) > 6 ||
                        std::abs(green(p) - expected(ty, tileHeight, 100, 2)) > 3 || (p & 0xFF) != 0x40) {
                        mismatch = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                                   std::to_string(red(p)) + ", " + std::to_string(green(p));
                        return false;
                    }
                }
            return true;
        },
        5000);
    EXPECT_TRUE(shows) << mismatch;
    savePng(captureWindow(main), screenshotPath("display-scale-" + std::to_string(dpi) + "-cover"));
    click(installer.control(ids::reject));
    EXPECT_EQ(installer.waitExit(), 0u);
}
