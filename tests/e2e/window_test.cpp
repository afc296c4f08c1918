// The main window of the real installer under Wine: its place and frame, the
// controls of the licence and the install page, the ways out, read-only
// boxes, the cover picture drawn tiled and its click, and the window icon.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/driver.h"
#include "ui/control_ids.h"
#include "pictures/tests/test_pictures.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

namespace ids = controlIds;

// The cover pictures and icons come from the picture tests' own writers.
namespace pictures = onesetup::testing;

// Builds BMP file bytes of the picture tests' pattern at the given size; the cover tests hand
// these to the installer and compare its canvas against patternRgb at the same coordinates.
std::string patternBmp(int width, int height) { return pictures::bmpFile(pictures::patternPicture(width, height)); }

// The pattern as the screen shows it: 0x00RRGGBB.
std::uint32_t patternRgb(int x, int y) { return pictures::patternColour(x, y) & 0x00FFFFFF; }

// --- the installer on screen ---

struct Shown {
    // The installer process and its main window. main stays null when waitMainWindow finds none,
    // and every test asserts on it before use.
    Installer installer;
    HWND main = nullptr;
    HWND control(int id) const { return installer.control(id); }
};

// Each launch writes its own Setup.exe into a fresh folder named after the case, so tests that
// launch several times in a loop start from separate files. It then waits for the main window and
// for its caption to read the licence title, so callers begin on a set-up licence page.
Shown launch(const std::string& name, const InstallSettings& settings) {
    const std::string folder = freshFolder("window-" + name);
    Shown shown;
    shown.installer = Installer::launch(writeInstaller(folder + "Setup.exe", settings));
    shown.main = shown.installer.waitMainWindow();
    // The wait's result is not checked here; a caption that never matches leaves the calling test
    // to fail on its own checks.
    if (shown.main) waitText(shown.main, settings.licenceTitle.str());
    return shown;
}

// Accept turns the licence page into the install page, and that same button then reads "安 装". The
// ASSERT inside this void helper returns only from the helper, so the caller carries on after a
// failure.
void goToInstallPage(const Shown& shown) {
    click(shown.control(ids::accept));
    ASSERT_TRUE(waitText(shown.control(ids::accept), "安 装"));
}

// A child's rectangle as childRect reports it, as left, top, width and height, matching how the
// layout tables below are written.
struct Place {
    int left, top, width, height;
};

::testing::AssertionResult placedAt(HWND control, Place expected) {
    // Right and bottom become width and height, so a failure reads like the expected table: a RECT
    // of 107, 8, 507, 308 prints as (107, 8) 400 x 300.
    const RECT r = childRect(control);
    const Place actual{r.left, r.top, r.right - r.left, r.bottom - r.top};
    if (actual.left == expected.left && actual.top == expected.top && actual.width == expected.width &&
        actual.height == expected.height)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << actual.left << ", " << actual.top << ") " << actual.width << " x "
                                         << actual.height << ", expected (" << expected.left << ", " << expected.top
                                         << ") " << expected.width << " x " << expected.height;
}

LONG styleOf(HWND window) { return GetWindowLongA(window, GWL_STYLE); }

// The colour a cover with no usable picture shows. It passes through colorRef so it can be
// compared with screenshot pixels.
std::uint32_t buttonFace() { return colorRef(GetSysColor(COLOR_BTNFACE)); }

// Waits until the canvas shows what `expected(x, y)` says, pixel for pixel.
template <typename Expected>
::testing::AssertionResult canvasShows(HWND cover, Expected expected) {
    Screenshot shot;
    std::string mismatch;
    // The check retries for up to 5000 ms, and each attempt takes a fresh capture of the cover's
    // client area. mismatch holds the reason from the last failed attempt.
    const bool same = waitUntil(
        [&] {
            shot = captureClient(cover);
            // The canvas must be exactly 94 x 300, the cover's size in the licence layout. A wrong
            // size fails before any pixel is compared, so the message names the size.
            if (shot.width != 94 || shot.height != 300) {
                mismatch = "canvas is " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
                return false;
            }
            for (int y = 0; y < shot.height; ++y)
                for (int x = 0; x < shot.width; ++x)
                    if (shot.at(x, y) != expected(x, y)) {
                        mismatch = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
                        return false;
                    }
            return true;
        },
        5000);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatch;
}

}  // namespace

TEST(MainWindow, OpensCentredWithAFixedFrame) {
    Shown shown = launch("frame", sampleSettings());
    ASSERT_NE(shown.main, nullptr);
    // Centring uses integer division: on a 1024 x 768 screen the window must sit at left (1024 -
    // 520) / 2 = 252 and top (768 - 380) / 2 = 194.
    const RECT r = windowRect(shown.main);
    EXPECT_EQ(r.right - r.left, 520);
    EXPECT_EQ(r.bottom - r.top, 380);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 520) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 380) / 2);

    const LONG style = styleOf(shown.main);
    // A fixed frame has no maximise box and no sizing border, yet keeps the minimise box and the
    // system menu.
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(GetWindowLongA(shown.main, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // The frame's edges and corners offer no sizing.
    for (POINT edge : {POINT{r.right - 1, r.bottom - 1}, POINT{r.left, (r.top + r.bottom) / 2},
                       POINT{(r.left + r.right) / 2, r.bottom - 1}}) {
        DWORD_PTR hit = 0;
        // The points are the bottom-right corner, the middle of the left edge and the middle of
        // the bottom edge, in screen coordinates. The timeout with SMTO_ABORTIFHUNG keeps a hung
        // installer from stalling the test.
        SendMessageTimeoutA(shown.main, WM_NCHITTEST, 0, MAKELPARAM(edge.x, edge.y), SMTO_ABORTIFHUNG, 5000, &hit);
        // HTLEFT through HTBOTTOMRIGHT are the sizing-border codes. Any code outside that range,
        // such as HTBORDER or HTCLIENT, means the edge cannot be dragged.
        EXPECT_TRUE(hit < HTLEFT || hit > HTBOTTOMRIGHT) << "hit test " << hit;
    }
    // Closing through the system menu command must end the process with exit code 0.
    PostMessageA(shown.main, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(shown.installer.waitExit(), 0u);
}

TEST(MainWindow, LicencePageLayout) {
    const InstallSettings settings = sampleSettings();
    Shown shown = launch("licence", settings);
    ASSERT_NE(shown.main, nullptr);
    EXPECT_EQ(windowText(shown.main), settings.licenceTitle.str());
    EXPECT_EQ(windowText(shown.control(ids::content)), settings.licenceText.str());

    // A null text means the text is not compared. content and pathBox are left out because their
    // text comes from the settings or from the proposed folder.
    struct Expected {
        int id;
        Place place;
        const char* text;
        bool visible;
    };
    // Label, path box, browse, second label and progress have small coordinates because they sit
    // inside the folder group. They are expected hidden here because the group is hidden on the
    // licence page.
    const Expected controls[] = {
        {ids::cover, {8, 8, 94, 300}, "", true},           {ids::content, {107, 8, 400, 300}, nullptr, true},
        {ids::folderGroup, {115, 80, 400, 84}, "", false}, {ids::label1, {5, 2, 80, 16}, "目标文件夹", false},
        {ids::pathBox, {5, 20, 312, 20}, nullptr, false},  {ids::browse, {320, 18, 72, 24}, "浏 览", false},
        {ids::label2, {5, 42, 80, 16}, "安装进度", false}, {ids::progress, {5, 61, 384, 16}, "", false},
        {ids::accept, {327, 319, 72, 24}, "接 受", true},  {ids::reject, {431, 319, 72, 24}, "拒 绝", true},
        {ids::hyperlink, {104, 320, 40, 16}, "", false},
    };
    for (const Expected& c : controls) {
        const HWND control = shown.control(c.id);
        ASSERT_NE(control, nullptr) << "control " << c.id;
        EXPECT_TRUE(placedAt(control, c.place)) << "control " << c.id;
        if (c.text) {
            EXPECT_EQ(windowText(control), c.text) << "control " << c.id;
        }
        EXPECT_EQ(isVisible(control), c.visible) << "control " << c.id;
    }
    // The group's children are themselves marked visible: they appear with it.
    EXPECT_TRUE(styleOf(shown.control(ids::browse)) & WS_VISIBLE);
    EXPECT_TRUE(styleOf(shown.control(ids::content)) & ES_READONLY);
    EXPECT_TRUE(styleOf(shown.control(ids::pathBox)) & ES_READONLY);
    // Accept is not the default push button, so Enter in a box does not press it; the typing test
    // relies on this.
    EXPECT_FALSE(styleOf(shown.control(ids::accept)) & BS_DEFPUSHBUTTON);
    EXPECT_EQ(SendMessageA(shown.control(ids::progress), PBM_GETPOS, 0, 0), 0);
    EXPECT_FALSE(styleOf(shown.control(ids::progress)) & PBS_SMOOTH);  // drawn in segments

    // The screenshot is saved for looking at only; nothing compares it.
    savePng(captureWindow(shown.main), screenshotPath("window-licence-page"));
}

TEST(MainWindow, InstallPageLayout) {
    const InstallSettings settings = sampleSettings();
    Shown shown = launch("install-page", settings);
    ASSERT_NE(shown.main, nullptr);
    // The proposed folder is read before the page turns, so the test can check that turning the
    // page keeps it.
    const std::string proposedFolder = windowText(shown.control(ids::pathBox));
    goToInstallPage(shown);

    EXPECT_TRUE(waitText(shown.main, settings.installTitle.str()));
    EXPECT_EQ(windowText(shown.control(ids::content)), settings.installText.str());
    EXPECT_EQ(windowText(shown.control(ids::reject)), "取 消");
    EXPECT_EQ(windowText(shown.control(ids::pathBox)), proposedFolder);
    // The content box shrinks from 300 to 216 high, so its bottom at 8 + 216 = 224 meets the
    // group's top. The group's bottom, 224 + 84 = 308, matches the licence page's content bottom
    // of 8 + 300.
    EXPECT_TRUE(placedAt(shown.control(ids::content), {107, 8, 400, 216}));
    EXPECT_TRUE(placedAt(shown.control(ids::folderGroup), {107, 224, 400, 84}));
    for (int id : {ids::folderGroup, ids::label1, ids::pathBox, ids::browse, ids::label2, ids::progress})
        EXPECT_TRUE(isVisible(shown.control(id))) << "control " << id;
    EXPECT_FALSE(isVisible(shown.control(ids::hyperlink)));
    EXPECT_EQ(SendMessageA(shown.control(ids::progress), PBM_GETPOS, 0, 0), 0);

    // The group paints after it is shown: the screenshot waits for the path
    // box's white interior, so it never shows the page half drawn.
    const HWND pathBox = shown.control(ids::pathBox);
    EXPECT_TRUE(waitUntil(
        [&] {
            const Screenshot box = captureClient(pathBox);
            // The pixel checked lies 4 from the right edge at mid-height. The width guard keeps
            // that x inside the capture, and 0xFFFFFF is white in the 0x00RRGGBB form.
            return box.width > 4 && box.at(box.width - 4, box.height / 2) == 0xFFFFFF;
        },
        5000));
    savePng(captureWindow(shown.main), screenshotPath("window-install-page"));
}

TEST(MainWindow, EveryWayOutEndsWithExitCodeZero) {
    struct Way {
        const char* what;
        bool installPage;
        // A plain function pointer is enough because none of the lambdas in the table capture
        // anything.
        void (*leave)(const Shown&);
    };
    // The reject id reads "拒 绝" on the licence page and "取 消" on the install page. For Alt+F4, the
    // lParam carries a repeat count of 1 and bit 29, the context code that marks Alt as held.
    const Way ways[] = {
        {"拒 绝", false, [](const Shown& s) { click(s.control(ids::reject)); }},
        {"取 消", true, [](const Shown& s) { click(s.control(ids::reject)); }},
        {"Esc on the licence page", false, [](const Shown& s) { pressKey(s.control(ids::content), VK_ESCAPE); }},
        {"Esc on the install page", true, [](const Shown& s) { pressKey(s.control(ids::pathBox), VK_ESCAPE); }},
        {"Alt+F4", false,
         [](const Shown& s) { PostMessageA(s.control(ids::accept), WM_SYSKEYDOWN, VK_F4, 1 | (1 << 29)); }},
        {"the close box", true, [](const Shown& s) { PostMessageA(s.main, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const Way& way : ways) {
        // Every way ends the process, so each one launches its own installer.
        Shown shown = launch("way-out", sampleSettings());
        ASSERT_NE(shown.main, nullptr) << way.what;
        if (way.installPage) goToInstallPage(shown);
        way.leave(shown);
        EXPECT_EQ(shown.installer.waitExit(), 0u) << way.what;
    }
}

TEST(MainWindow, TypingIntoEitherBoxChangesNothing) {
    Shown shown = launch("typing", sampleSettings());
    ASSERT_NE(shown.main, nullptr);
    goToInstallPage(shown);
    for (int id : {ids::content, ids::pathBox}) {
        const HWND box = shown.control(id);
        const std::string before = windowText(box);
        // An empty selection at the start would make the typed characters land at the front, if
        // the box accepted them.
        SendMessageA(box, EM_SETSEL, 0, 0);
        for (char c : std::string("abc")) typeChar(box, c);
        pressKey(box, VK_BACK);
        pressKey(box, VK_DELETE);
        pressKey(box, VK_RETURN);
        // Cut and clear are sent as messages rather than keys. A read-only edit box must refuse
        // both.
        PostMessageA(box, WM_CUT, 0, 0);
        PostMessageA(box, WM_CLEAR, 0, 0);
        // Posted messages are handled in order: once the selection posted last
        // is in place, the keys before it have had their effect.
        PostMessageA(box, EM_SETSEL, 2, 3);
        // EM_GETSEL returns the start in the low word and the end in the high word, hence
        // MAKELONG(2, 3).
        EXPECT_TRUE(waitUntil([&] { return SendMessageA(box, EM_GETSEL, 0, 0) == MAKELONG(2, 3); }));
        EXPECT_EQ(windowText(box), before) << "control " << id;
    }
    // The button still reads "安 装", which shows that Enter did not start an install.
    EXPECT_EQ(windowText(shown.control(ids::accept)), "安 装");  // Enter pressed no button
}

TEST(MainWindow, CoverIsDrawnTiledFromTheTopLeft) {
    struct Case {
        const char* what;
        int width, height;
    };
    // A 47 x 100 picture repeats 94 / 47 = 2 times across and 300 / 100 = 3 times down. A 200 x
    // 400 picture is larger than the canvas, so only its top-left 94 x 300 shows.
    for (const Case& c : {Case{"47 x 100: two across, three down", 47, 100}, Case{"94 x 300: exactly", 94, 300},
                          Case{"200 x 400: its top-left part", 200, 400}}) {
        InstallSettings settings = sampleSettings();
        settings.coverPicture = ByteSet::copyOf(patternBmp(c.width, c.height));
        Shown shown = launch("cover", settings);
        ASSERT_NE(shown.main, nullptr) << c.what;
        // Each canvas pixel maps into the picture by modulo. In the 47 x 100 case, canvas pixel
        // (50, 120) must equal pattern pixel (3, 20).
        EXPECT_TRUE(canvasShows(shown.control(ids::cover), [&](int x, int y) {
            return patternRgb(x % c.width, y % c.height);
        })) << c.what;
        if (c.width == 47) savePng(captureWindow(shown.main), screenshotPath("window-cover-tiled"));
    }
}

TEST(MainWindow, CoverThatIsNoPictureShowsTheBackground) {
    // The first string gives its length of 7 explicitly, because the embedded zero bytes would
    // otherwise end the literal early. Each entry must leave the whole canvas in the button face
    // colour.
    const std::string notPictures[] = {
        std::string("BM\x10\0\0\0\0", 7),       // a BMP signature, but fewer than 8 bytes
        std::string("%PDF-1.4 not a picture"),  // an unknown signature
        patternBmp(47, 100).substr(0, 200),     // a BMP cut short
    };
    for (const std::string& bytes : notPictures) {
        InstallSettings settings = sampleSettings();
        settings.coverPicture = ByteSet::copyOf(bytes);
        Shown shown = launch("no-cover", settings);
        ASSERT_NE(shown.main, nullptr);
        EXPECT_TRUE(canvasShows(shown.control(ids::cover), [](int, int) { return buttonFace(); }))
            << bytes.size() << " bytes";
    }
}

TEST(MainWindow, CoverClickOpensTheMakersSite) {
    // The recorder is installed before the launch. The test then reads what the installer asked to
    // open through recordedUrls.
    installUrlRecorder();
    Shown shown = launch("cover-click", sampleSettings());
    ASSERT_NE(shown.main, nullptr);
    const std::string caption = windowText(shown.main);
    // Only a button release is posted, at client point (10, 10) inside the cover, and that alone
    // must open the site.
    PostMessageA(shown.control(ids::cover), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    ASSERT_TRUE(waitUntil([] { return !recordedUrls().empty(); }));
    // Exactly one URL, the maker's site, is recorded. The caption, the page and the process all
    // stay as they were.
    EXPECT_EQ(recordedUrls(), std::vector<std::string>{ONESETUP_MAKER_SITE});
    EXPECT_EQ(windowText(shown.main), caption);
    EXPECT_EQ(windowText(shown.control(ids::accept)), "接 受");
    EXPECT_TRUE(shown.installer.running());
}

// The small icon as the title bar shows it (Wine draws the frames itself;
// the icon handles of another process cannot be read under Wine): how many
// pixels at the caption's left end are the package icon's red, and how many
// the blue of the installer's own icon.
struct TitleBarIcon {
    int red = 0;
    int blue = 0;
};

// The scanned area is the caption height plus the fixed frame high, and the small icon width plus
// 8 wide. For example, an 18-pixel caption, a 3-pixel frame and a 16-pixel icon give a 24 x 21
// area.
TitleBarIcon titleBarIcon(HWND main) {
    const Screenshot shot = captureWindow(main);
    const int bottom = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFIXEDFRAME);
    const int right = GetSystemMetrics(SM_CXSMICON) + 8;
    TitleBarIcon icon;
    for (int y = 0; y < bottom && y < shot.height; ++y) {
        for (int x = 0; x < right && x < shot.width; ++x) {
            const std::uint32_t p = shot.at(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // The exact value 0xC00000 is the test icon's fill, 0xFFC00000, without its top byte.
            if (p == 0xC00000) ++icon.red;
            // The box of the installer's icon; the caption's own blue has more red in it.
            if (r <= 40 && g >= 100 && b >= 180) ++icon.blue;
        }
    }
    return icon;
}

TEST(MainWindow, IconFromThePackageOrTheInstallersOwn) {
    struct Case {
        const char* what;
        std::string icon;
        bool fromPackage;
    };
    // The first case has only a 48-pixel image, so the title bar must scale it down for the small
    // icon. The other two cases must fall back to the installer's own icon.
    const Case cases[] = {
        {"a 48-pixel icon serves as the small one too", pictures::iconFile({{48, 48, 16, 0xFFC00000}}), true},
        {"no icon", "", false},
        {"bytes that are no icon file", "GIF89a, not an icon", false},
    };
    for (const Case& c : cases) {
        InstallSettings settings = sampleSettings();
        settings.softwareIcon = ByteSet::copyOf(c.icon);
        Shown shown = launch("icon", settings);
        ASSERT_NE(shown.main, nullptr) << c.what;
        TitleBarIcon icon;
        // The wait's result is ignored. The checks after it report the counts from the last
        // capture.
        waitUntil(
            [&] {
                icon = titleBarIcon(shown.main);
                return c.fromPackage ? icon.red >= 100 : icon.blue >= 50;
            },
            5000);
        // The package's icon must leave no blue at all, and the installer's own icon no red.
        if (c.fromPackage) {
            EXPECT_GE(icon.red, 100) << c.what;
            EXPECT_EQ(icon.blue, 0) << c.what;
        } else {
            EXPECT_EQ(icon.red, 0) << c.what;
            EXPECT_GE(icon.blue, 50) << c.what;
        }
    }
    // One more launch with the sample settings keeps a screenshot of the installer's own icon.
    savePng(captureWindow(launch("icon", sampleSettings()).main), screenshotPath("window-own-icon"));
}

// --- the system's look ---

namespace {

struct LoadedModule {
    std::string path;
    HMODULE base = nullptr;
};

// The modules of another process named `name`, as the system lists them.
std::vector<LoadedModule> loadedModules(DWORD processId, const char* name) {
    std::vector<LoadedModule> found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    // Names are compared without regard to case, and every match is kept, so copies with the same
    // name from different folders all appear.
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
        if (lstrcmpiA(entry.szModule, name) == 0) found.push_back({entry.szExePath, entry.hModule});
    }
    CloseHandle(snapshot);
    return found;
}

std::string lowerCase(std::string s) {
    // Only A to Z change. Other bytes, including those of non-ASCII path characters, pass through
    // as they are.
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return s;
}

// DllGetVersion of the DLL at that path, loaded here.
DLLVERSIONINFO dllVersion(const std::string& path) {
    DLLVERSIONINFO version{};
    version.cbSize = sizeof version;
    const HMODULE dll = LoadLibraryA(path.c_str());
    using DllGetVersionFunction = HRESULT(CALLBACK*)(DLLVERSIONINFO*);
    const auto get = reinterpret_cast<DllGetVersionFunction>(
        reinterpret_cast<void*>(dll ? GetProcAddress(dll, "DllGetVersion") : nullptr));
    if (get) get(&version);
    if (dll) FreeLibrary(dll);
    return version;
}

}  // namespace

TEST(MainWindow, LoadsCommonControlsSixFromTheWindowsFolder) {
    Shown shown = launch("visual-styles", sampleSettings());
    ASSERT_NE(shown.main, nullptr);
    const std::vector<LoadedModule> comctl32 = loadedModules(shown.installer.id(), "comctl32.dll");
    ASSERT_FALSE(comctl32.empty()) << "the installer has no comctl32 loaded";

    // Every copy comes from the Windows folder (the system folder or its
    // side-by-side store), and one is the side-by-side Common Controls 6.
    char windowsFolder[MAX_PATH] = {};
    GetWindowsDirectoryA(windowsFolder, MAX_PATH);
    const LoadedModule* six = nullptr;
    for (const LoadedModule& module : comctl32) {
        const std::string path = lowerCase(module.path);
        // rfind with position 0 is a starts-with test: "c:\windows\system32\comctl32.dll" against
        // the prefix "c:\windows\" gives 0.
        EXPECT_EQ(path.rfind(lowerCase(windowsFolder) + "\\", 0), 0u) << module.path;
        // The pointer marks the copy from the side-by-side Common Controls 6 folder; if several
        // match, the last one wins. It stays valid while comctl32 is unchanged.
        if (path.find("microsoft.windows.common-controls_6595b64144ccf1df_6.") != std::string::npos) six = &module;
    }
    ASSERT_NE(six, nullptr) << "comctl32 of the side-by-side Common Controls 6 is not loaded: " << comctl32[0].path;

    const DLLVERSIONINFO version = dllVersion(six->path);
    std::printf("comctl32 in the installer: %s, DllGetVersion %lu.%lu\n", six->path.c_str(), version.dwMajorVersion,
                version.dwMinorVersion);
    // Wine's built-in comctl32 (one build for both) reports 5.81 from either copy.
    const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    if (!wine) {
        EXPECT_EQ(version.dwMajorVersion, 6u);
    }
    PostMessageA(shown.main, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(shown.installer.waitExit(), 0u);
}

// --- the folder dialog ---

constexpr int folderTreeId = 14145;   // the dialog's tree of the shell namespace
constexpr int folderTitleId = 14146;  // the title text above it

// The item reached from the tree's root (the desktop) through the children
// at these positions, each level expanded on the way.
HTREEITEM treeItem(HWND tree, const std::vector<int>& positions) {
    // Each send times out after 5000 ms, so a hung dialog cannot block the test. A failed send
    // yields a null item.
    auto send = [tree](UINT message, WPARAM w, LPARAM l) {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(tree, message, w, l, SMTO_ABORTIFHUNG, 5000, &result);
        return reinterpret_cast<HTREEITEM>(result);
    };
    HTREEITEM item = send(TVM_GETNEXTITEM, TVGN_ROOT, 0);
    for (int position : positions) {
        // Each level is expanded before its first child is asked for, so the children are listed
        // by then.
        send(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
        item = send(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item));
        // The walk stops at null when a level has fewer children than the position asks for, and
        // the null is returned. For example, {3, 0} goes desktop, its fourth child the computer,
        // then that child's first child, C:.
        for (int i = 0; i < position && item; ++i)
            item = send(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item));
    }
    return item;
}

TEST(MainWindow, BrowseDialogFillsThePathBox) {
    // Wine's desktop lists "/", the recycle bin, the documents folder and the
    // computer, in this order; the computer lists the drives, C: first, and
    // C: its folders. (Wine gives its documents folder with a backslash at
    // the end, so a plain folder on C: stands for "a folder".)
    const std::vector<int> computer = {3}, firstDrive = {3, 0}, folderOnDrive = {3, 0, 0};
    struct Case {
        const char* what;
        std::vector<int> item;  // empty: the dialog is cancelled
    };
    const Case cases[] = {
        {"cancelled", {}},
        {"a folder", folderOnDrive},
        {"the computer, which has no path", computer},
        {"a drive root", firstDrive},
    };
    for (const Case& c : cases) {
        Shown shown = launch("browse", sampleSettings());
        ASSERT_NE(shown.main, nullptr) << c.what;
        goToInstallPage(shown);
        const HWND pathBox = shown.control(ids::pathBox);
        const std::string before = windowText(pathBox);

        click(shown.control(ids::browse));
        // "#32770" is the standard dialog class, and the wait is for such a window owned by the
        // installer.
        const HWND dialog = shown.installer.waitWindow("#32770");
        ASSERT_NE(dialog, nullptr) << c.what;
        EXPECT_EQ(windowText(GetDlgItem(dialog, folderTitleId)), "请选择要安装到目录文件夹");
        // The main window is disabled while the folder dialog is open.
        EXPECT_FALSE(isEnabled(shown.main)) << c.what;
        // The case is recognised by comparing text pointers with the table entry, so only "a
        // folder" saves the screenshot.
        if (c.what == cases[1].what) savePng(captureWindow(dialog), screenshotPath("window-folder-dialog"));

        if (c.item.empty()) {
            click(GetDlgItem(dialog, IDCANCEL));
        } else {
            const HWND tree = GetDlgItem(dialog, folderTreeId);
            const HTREEITEM item = treeItem(tree, c.item);
            ASSERT_NE(item, nullptr) << c.what;
            DWORD_PTR selected = 0;
            // TVGN_CARET makes the item the tree's current selection, which OK then takes.
            SendMessageTimeoutA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item), SMTO_ABORTIFHUNG,
                                5000, &selected);
            click(GetDlgItem(dialog, IDOK));
        }
        // The main window must come back enabled and in the foreground once the dialog is gone.
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog) && isEnabled(shown.main); })) << c.what;
        EXPECT_EQ(GetForegroundWindow(), shown.main) << c.what;

        const std::string path = windowText(pathBox);
        // Cancelling, or choosing the computer, which has no file system path, must leave the box
        // as it was.
        if (c.item.empty() || c.item == computer) {
            EXPECT_EQ(path, before) << c.what;
        } else if (c.item == folderOnDrive) {
            EXPECT_NE(path, before);
            EXPECT_TRUE(folderExists(path)) << path;
            EXPECT_GT(path.size(), 3u) << path;
            EXPECT_NE(path.back(), '\\') << path;
        } else {
            // A drive root stays three characters, such as "C:\", and keeps its backslash.
            EXPECT_EQ(path.size(), 3u) << path;
            EXPECT_EQ(path.substr(1), ":\\") << path;
        }
        // On the install page the reject button reads "取 消", and it must end the process with code
        // 0.
        click(shown.control(ids::reject));
        EXPECT_EQ(shown.installer.waitExit(), 0u) << c.what;
    }
}
