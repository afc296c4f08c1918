// The MainWindow's services under Wine: the status log, waits, the progress
// bar, moving controls and the cover's bytes. The window is made once,
// without the program's events (there is no package here).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include "core/system_text.h"
#include "ui/main_window.h"
#include "ui/status_log.h"
#include "pictures/tests/test_pictures.h"
#include "ui/web_page.h"

#include <fstream>
#include <sstream>

using namespace onesetup;

namespace {

MainWindow& window() {
    static const bool created = mainWindow().create(GetModuleHandleA(nullptr), WindowEvents{});
    EXPECT_TRUE(created);
    return mainWindow();
}

// A window of the test that counts the messages posted to it.
class CountingWindow {
public:
    CountingWindow() {
        WNDCLASSA c{};
        c.lpfnWndProc = proc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = "UiTestCountingWindow";
        RegisterClassA(&c);
        window_ = CreateWindowExA(0, c.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, c.hInstance, nullptr);
        count = 0;
    }
    ~CountingWindow() { DestroyWindow(window_); }
    void post() { PostMessageA(window_, WM_APP, 0, 0); }
    static int count;

private:
    static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_APP) ++count;
        return DefWindowProcA(w, m, wp, lp);
    }
    HWND window_ = nullptr;
};
int CountingWindow::count = 0;

void postKey(HWND to, UINT key) {
    PostMessageA(to, WM_KEYDOWN, key, 1);
    PostMessageA(to, WM_KEYUP, key, 1 | (3u << 30));
}

LONG progressPosition() {
    return static_cast<LONG>(SendMessageA(window().control(Control::Progress), PBM_GETPOS, 0, 0));
}

}  // namespace

TEST(StatusLog, EachMessageIsFollowedByAnEmptyLine) {
    window().setText(Control::Content, "");
    appendStatus("正在准备安装。。。");
    appendStatus("正在提取文件。。。");
    EXPECT_EQ(window().text(Control::Content), GbkText("正在准备安装。。。\r\n\r\n正在提取文件。。。\r\n\r\n"));
    appendStatus("");
    EXPECT_EQ(window().text(Control::Content), GbkText("正在准备安装。。。\r\n\r\n正在提取文件。。。\r\n\r\n\r\n\r\n"));
}

TEST(StatusLog, LongLogsComeBackWhole) {
    // Longer than an edit box holds by default (30000 characters).
    std::string lines;
    while (lines.size() < 40000) lines += "安装日志的一行 line of the log\r\n";
    window().setText(Control::Content, "");
    appendStatus(lines.c_str());
    EXPECT_EQ(window().text(Control::Content).str(), lines + "\r\n\r\n");
}

TEST(Waits, ZeroOrNegativeDispatchesNothing) {
    CountingWindow counter;
    counter.post();
    waitProcessingEvents(0);
    waitProcessingEvents(-5);
    EXPECT_EQ(CountingWindow::count, 0);
    waitProcessingEvents(5);
    EXPECT_EQ(CountingWindow::count, 1);
}

TEST(Waits, QuitMessageStaysAtTheHeadAndTheWaitLastsItsLength) {
    CountingWindow counter;
    counter.post();
    PostQuitMessage(3);
    const DWORD start = GetTickCount();
    waitProcessingEvents(50);
    EXPECT_GT(GetTickCount() - start, 50u);  // spun for its whole length
    EXPECT_EQ(CountingWindow::count, 1);     // what came before the quit message was handled
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 3u);
}

TEST(Waits, KeysGetTheWindowsOwnHandling) {
    // On the licence page the folder group is hidden: Tab goes round the two
    // buttons and the content box, which comes last.
    const HWND accept = window().control(Control::AcceptButton);
    const HWND reject = window().control(Control::RejectButton);
    const HWND content = window().control(Control::Content);
    SetFocus(accept);
    ASSERT_EQ(GetFocus(), accept);
    for (HWND expected : {reject, content, accept}) {
        postKey(GetFocus(), VK_TAB);
        waitProcessingEvents(10);
        EXPECT_EQ(GetFocus(), expected);
    }
    // Alt+Esc is the system's shortcut, not Esc: the window stays open.
    PostMessageA(content, WM_SYSKEYDOWN, VK_ESCAPE, 1 | (1 << 29));
    PostMessageA(content, WM_SYSKEYUP, VK_ESCAPE, 1 | (1 << 29) | (3u << 30));
    waitProcessingEvents(10);
    ASSERT_TRUE(window().exists());

    // Typing into the read-only content box changes nothing.
    window().setText(Control::Content, "licence");
    SetFocus(content);
    PostMessageA(content, WM_CHAR, 'a', 1);
    postKey(content, VK_BACK);
    postKey(content, VK_RETURN);
    waitProcessingEvents(10);
    EXPECT_EQ(window().text(Control::Content), GbkText("licence"));
}

TEST(Progress, ClampsIntoItsRangeAndGivesNoAnswer) {
    EXPECT_EQ(onExtractionProgress(150), std::nullopt);
    EXPECT_EQ(progressPosition(), 100);
    onExtractionProgress(-5);
    EXPECT_EQ(progressPosition(), 0);
    onExtractionProgress(37);
    EXPECT_EQ(progressPosition(), 37);
    onExtractionProgress(2147483647);
    EXPECT_EQ(progressPosition(), 100);
}

TEST(Cover, BytesThatAreNoPictureAreDroppedAtTheFirstPaint) {
    const HWND cover = window().control(Control::Cover);
    const ByteSet picture = ByteSet::copyOf(onesetup::testing::bmpFile(onesetup::testing::patternPicture(5, 5)));
    window().setCoverPicture(picture);
    EXPECT_TRUE(bytesEqual(window().coverPicture(), picture));  // nothing decoded yet
    UpdateWindow(cover);
    EXPECT_TRUE(bytesEqual(window().coverPicture(), picture));

    const ByteSet unknown = ByteSet::copyOf(std::string("not a picture, not at all"));
    window().setCoverPicture(unknown);
    EXPECT_TRUE(bytesEqual(window().coverPicture(), unknown));
    UpdateWindow(cover);
    EXPECT_TRUE(window().coverPicture().empty());

    const ByteSet damagedPng =
        ByteSet::copyOf(onesetup::testing::pngFile(onesetup::testing::patternPicture(5, 5)).substr(0, 40));
    window().setCoverPicture(damagedPng);
    UpdateWindow(cover);
    EXPECT_TRUE(window().coverPicture().empty());
}

TEST(Icon, TheWindowShowsTheIconsMadeOrFallsBackOnItsOwn) {
    const HWND main = window().handle();
    window().setIcon(ByteSet::copyOf(onesetup::testing::iconFile({{32, 32, 16}, {16, 16, 16}})));
    EXPECT_NE(SendMessageA(main, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageA(main, WM_GETICON, ICON_SMALL, 0), 0);
    window().setIcon(ByteSet::copyOf(std::string("no icon")));
    EXPECT_EQ(SendMessageA(main, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_EQ(SendMessageA(main, WM_GETICON, ICON_SMALL, 0), 0);
    // The class icon is the executable's own, DEFAULT_ICON.
    EXPECT_NE(GetClassLongPtrA(main, GCLP_HICON), 0u);
}

TEST(MoveControl, OmittedValuesKeepTheirPlace) {
    const Control label = Control::Hyperlink;  // never shown, free to move
    window().moveControl(label, 104, 320, 40, 16);
    window().moveControl(label, 50, std::nullopt);
    RECT r = window().placement(label);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 320);
    EXPECT_EQ(r.right - r.left, 40);  // moved without changing its size
    window().moveControl(label, std::nullopt, std::nullopt, -1, 30);
    r = window().placement(label);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.right - r.left, 40);
    EXPECT_EQ(r.bottom - r.top, 30);
    window().moveControl(label, -1, -2);  // -1 is a place like any other for left and top
    r = window().placement(label);
    EXPECT_EQ(r.left, -1);
    EXPECT_EQ(r.top, -2);
}

// The window moved to a monitor of another scale (WM_DPICHANGED): laid out
// again at the new DPI, at the rectangle the system suggests, with fonts and
// icons for it; the layout's own numbers (placement, moveControl) stay those
// of 96 DPI. Then back to 96, where everything is as before.
namespace {

RECT screenRect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

RECT parentRect(HWND h) {
    RECT r = screenRect(h);
    MapWindowPoints(HWND_DESKTOP, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

LONG fontHeight(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight;
}

LONG iconWidth(HWND main, WPARAM which) {
    ICONINFO info{};
    if (!GetIconInfo(reinterpret_cast<HICON>(SendMessageW(main, WM_GETICON, which, 0)), &info)) return 0;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

void changeDpi(HWND main, int dpi, const RECT& suggested) {
    SendMessageW(main, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

}  // namespace

TEST(DisplayScale, AChangedDpiLaysTheWindowOutAgainAtTheSuggestedRectangle) {
    const HWND main = window().handle();
    ASSERT_EQ(window().dpi(), 96) << "the unit tests run at 96 DPI";
    window().setIcon(
        ByteSet::copyOf(onesetup::testing::iconFile({{16, 16, 16}, {24, 24, 16}, {32, 32, 16}, {48, 48, 16}})));
    const RECT before = screenRect(main);
    const LONG guiFontBefore = fontHeight(window().control(Control::Content));
    ASSERT_EQ(fontHeight(window().control(Control::AcceptButton)), -12);
    ASSERT_EQ(iconWidth(main, ICON_BIG), 32);

    struct Expected {
        Control control;
        RECT at96, at144;  // left, top, right, bottom
    };
    const Expected controls[] = {
        {Control::Cover, {8, 8, 102, 308}, {12, 12, 153, 462}},
        {Control::Content, {107, 8, 507, 308}, {161, 12, 761, 462}},  // 160.5 rounds up
        {Control::FolderGroup, {115, 80, 515, 164}, {173, 120, 773, 246}},
        {Control::PathBox, {5, 20, 317, 40}, {8, 30, 476, 60}},
        {Control::BrowseButton, {320, 18, 392, 42}, {480, 27, 588, 63}},
        {Control::Progress, {5, 61, 389, 77}, {8, 92, 584, 116}},
        {Control::AcceptButton, {327, 319, 399, 343}, {491, 479, 599, 515}},
        {Control::RejectButton, {431, 319, 503, 343}, {647, 479, 755, 515}},
    };
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    auto text = [](const RECT& r) {
        return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
               std::to_string(r.bottom) + ")";
    };

    const RECT suggested{before.left - 40, before.top - 30, before.left - 40 + 780, before.top - 30 + 570};
    changeDpi(main, 144, suggested);
    EXPECT_EQ(window().dpi(), 144);
    EXPECT_TRUE(same(screenRect(main), suggested)) << text(screenRect(main));
    for (const Expected& c : controls) {
        const HWND h = window().control(c.control);
        EXPECT_TRUE(same(parentRect(h), c.at144)) << "control " << static_cast<int>(c.control) << " at "
                                                  << text(parentRect(h)) << ", expected " << text(c.at144);
        EXPECT_TRUE(same(window().placement(c.control), c.at96)) << "control " << static_cast<int>(c.control);
    }
    EXPECT_EQ(fontHeight(window().control(Control::AcceptButton)), -18);
    EXPECT_EQ(fontHeight(window().control(Control::Label1)), -18);
    EXPECT_EQ(fontHeight(window().control(Control::Content)), MulDiv(guiFontBefore, 144, 96));
    EXPECT_EQ(iconWidth(main, ICON_BIG), 48);
    EXPECT_EQ(iconWidth(main, ICON_SMALL), 24);

    // The install page's move, in the layout's numbers, lands scaled.
    window().moveControl(Control::Content, std::nullopt, std::nullopt, std::nullopt, 216);
    EXPECT_EQ(parentRect(window().control(Control::Content)).bottom, 12 + 324);
    window().moveControl(Control::Content, std::nullopt, std::nullopt, std::nullopt, 300);

    changeDpi(main, 96, before);
    EXPECT_EQ(window().dpi(), 96);
    EXPECT_TRUE(same(screenRect(main), before)) << text(screenRect(main));
    for (const Expected& c : controls) {
        EXPECT_TRUE(same(parentRect(window().control(c.control)), c.at96))
            << "control " << static_cast<int>(c.control) << " at " << text(parentRect(window().control(c.control)));
    }
    EXPECT_EQ(fontHeight(window().control(Control::AcceptButton)), -12);
    EXPECT_EQ(fontHeight(window().control(Control::Content)), guiFontBefore);
    EXPECT_EQ(iconWidth(main, ICON_BIG), 32);
    EXPECT_EQ(iconWidth(main, ICON_SMALL), 16);
}

// Every caption of a button and a label, on either page, measured at the
// control's own font (GetTextExtentPoint32W), fits inside the control at
// each scale the window may be moved to.
TEST(DisplayScale, CaptionsFitAtEveryScale) {
    const HWND main = window().handle();
    const RECT before = screenRect(main);
    struct Caption {
        Control control;
        const char* texts[2];  // licence page, install page
    };
    const Caption captions[] = {
        {Control::Label1, {"目标文件夹", "目标文件夹"}}, {Control::BrowseButton, {"浏 览", "浏 览"}},
        {Control::Label2, {"安装进度", "安装进度"}},     {Control::AcceptButton, {"接 受", "安 装"}},
        {Control::RejectButton, {"拒 绝", "取 消"}},
    };
    for (int dpi : {120, 144, 192, 96}) {
        const RECT suggested{before.left, before.top, before.left + MulDiv(520, dpi, 96),
                             before.top + MulDiv(380, dpi, 96)};
        changeDpi(main, dpi, suggested);
        for (const Caption& c : captions) {
            const HWND h = window().control(c.control);
            RECT box{};
            GetClientRect(h, &box);
            const HDC dc = GetDC(h);
            const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0)));
            for (const char* text : c.texts) {
                window().setText(c.control, text);
                const std::wstring wide = wideFromGbk(GbkText(text)).c_str();
                SIZE extent{};
                GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
                EXPECT_GT(extent.cy, MulDiv(9, dpi, 96)) << text << " at " << dpi;  // the font grew with the scale
                EXPECT_LE(extent.cx, box.right) << text << " at " << dpi;
                EXPECT_LE(extent.cy, box.bottom) << text << " at " << dpi;
            }
            SelectObject(dc, old);
            ReleaseDC(h, dc);
            window().setText(c.control, c.texts[0]);
        }
    }
}

// HKEY_CLASSES_ROOT\<path> set to `value` for the life of the object, and
// put back as it was afterwards: the tests share their Wine prefix.
class ClassesValue {
public:
    ClassesValue(const char* path, const std::string& value) : path_(path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            char old[512] = {};
            DWORD size = sizeof old - 1;
            existed_ =
                RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
            old_ = old;
            RegCloseKey(key);
        }
        write(value);
    }
    ~ClassesValue() {
        if (existed_)
            write(old_);
        else
            RegDeleteKeyA(HKEY_CLASSES_ROOT, path_);
    }

private:
    void write(const std::string& value) {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CLASSES_ROOT, path_, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }
    const char* path_;
    bool existed_ = false;
    std::string old_;
};

std::string programFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(WebPage, WithoutAShellHandlerTheHtmlBrowserOpensTheAddress) {
    // A copy of the recording program of the whole-program tests stands in
    // for the browser; it writes what it is given next to itself.
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "onesetup-ui-browser\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string browser = folder + "browser.exe";
    ASSERT_TRUE(CopyFileA((programFolder() + "url-recorder.exe").c_str(), browser.c_str(), FALSE));
    const std::string log = folder + "recorded-urls.txt";
    DeleteFileA(log.c_str());

    // No program is registered for this scheme, so the shell's "open" fails.
    const GbkText address = "onesetup-test:page-1";
    {
        ClassesValue htm(".htm", "OneSetupTestPage");
        ClassesValue command("OneSetupTestPage\\shell\\open\\command", "\"" + browser + "\" \"%1\"");
        openWebPage(address);
        EXPECT_EQ(window().hyperlinkAddress(), address);
        for (int i = 0; i < 500 && readWholeFile(log).empty(); ++i) Sleep(20);
    }
    // The open command cut before its quoted placeholder, then the address.
    EXPECT_EQ(readWholeFile(log), "onesetup-test:page-1\r\n");

    // The empty address starts nothing.
    EXPECT_FALSE(navigateHyperlink(""));
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "OneSetupTestPage\\shell\\open\\command");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "OneSetupTestPage\\shell\\open");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "OneSetupTestPage\\shell");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "OneSetupTestPage");
}
