// The MainWindow: its fixed layout, scaled to the display's DPI, its window
// procedures and its keys.
#include "ui/main_window.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "core/system_text.h"
#include "core/window_procedure.h"
#include "ui/control_ids.h"
#include "ui/display_scale.h"
#include "ui/progress_class.h"
#include "ui/status_log.h"
#include "ui/window_class.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace onesetup {
namespace {

constexpr int windowWidth = 520;  // outer size at 96 DPI, frame and title bar included
constexpr int windowHeight = 380;
constexpr int smallFontPixels = 12;  // character height at 96 DPI
constexpr const wchar_t* folderGroupClass = L"OneSetupFolderGroup";
constexpr DWORD windowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

enum class Font { System, Small, DefaultGui };

struct ControlLayout {
    Control control;
    int id;
    bool inFolderGroup;  // a child of 图片框选择目录 rather than of the window
    const wchar_t* windowClass;
    const char* text;  // GBK
    int left, top, width, height;
    DWORD style;  // WS_CHILD is added
    DWORD exStyle;
    Font font;
};

// The layout at 96 DPI: one row per control, in the order of the Control enumeration.
const ControlLayout layout[controlCount] = {
    {Control::Cover, controlIds::cover, false, CoverCanvas::windowClass, "", 8, 8, 94, 300, WS_VISIBLE, 0,
     Font::System},
    {Control::Content, controlIds::content, false, L"EDIT", "", 107, 8, 400, 300,
     WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY, WS_EX_CLIENTEDGE, Font::DefaultGui},
    {Control::FolderGroup, controlIds::folderGroup, false, folderGroupClass, "", 115, 80, 400, 84, 0, 0, Font::System},
    {Control::Label1, controlIds::label1, true, L"STATIC", "目标文件夹", 5, 2, 80, 16, WS_VISIBLE | SS_LEFT, 0,
     Font::Small},
    {Control::PathBox, controlIds::pathBox, true, L"EDIT", "", 5, 20, 312, 20,
     WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE, Font::Small},
    {Control::BrowseButton, controlIds::browse, true, L"BUTTON", "浏 览", 320, 18, 72, 24,
     WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, Font::Small},
    {Control::Label2, controlIds::label2, true, L"STATIC", "安装进度", 5, 42, 80, 16, WS_VISIBLE | SS_LEFT, 0,
     Font::Small},
    {Control::Progress, controlIds::progress, true, PROGRESS_CLASSW, "", 5, 61, 384, 16, WS_VISIBLE, WS_EX_STATICEDGE,
     Font::System},
    {Control::AcceptButton, controlIds::accept, false, L"BUTTON", "接 受", 327, 319, 72, 24,
     WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, Font::Small},
    {Control::RejectButton, controlIds::reject, false, L"BUTTON", "拒 绝", 431, 319, 72, 24,
     WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, Font::Small},
    // The hyperlink box is never shown; it only keeps the address openWebPage opens.
    {Control::Hyperlink, controlIds::hyperlink, false, L"STATIC", "", 104, 320, 40, 16, 0, 0, Font::DefaultGui},
};

// The tab stops in Tab order; the content box comes last.
const Control tabOrder[] = {Control::PathBox, Control::BrowseButton, Control::AcceptButton, Control::RejectButton,
                            Control::Content};

std::size_t indexOf(Control c) { return static_cast<std::size_t>(c); }

void raise(void (*handler)()) {
    if (handler) handler();
}

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

// Left, top, width and height each scaled (and rounded) on its own, so every
// control is its layout rectangle times dpi / 96 within a pixel.
RECT scaledPlace(const RECT& place, int dpi) {
    const int left = scaledForDpi(place.left, dpi);
    const int top = scaledForDpi(place.top, dpi);
    return RECT{left, top, left + scaledForDpi(width(place), dpi), top + scaledForDpi(height(place), dpi)};
}

// The window's outer size at the DPI, centred on the whole primary screen
// (not the work area).
RECT centredWindow(int dpi) {
    const int w = scaledForDpi(windowWidth, dpi);
    const int h = scaledForDpi(windowHeight, dpi);
    const int left = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    return RECT{left, top, left + w, top + h};
}

}  // namespace

MainWindow::MainWindow() = default;
MainWindow::~MainWindow() = default;

MainWindow& mainWindow() {
    static MainWindow window;
    return window;
}

bool MainWindow::registerClasses(HINSTANCE instance) {
    registerProgressClass();

    WNDCLASSEXW main =
        buttonFaceClass(instance, ownedWindowProcedure<MainWindow>, controlIds::mainWindowClassWide, IDC_ARROW);
    // The executable's own icon stands in until (and unless) the package's icon is set.
    main.hIcon = static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                               GetSystemMetrics(SM_CYICON), LR_SHARED));
    main.hIconSm = static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    return registerWindowClass(main) &&
           registerWindowClass(buttonFaceClass(instance, groupProc, folderGroupClass, IDC_ARROW)) &&
           CoverCanvas::registerClass(instance);
}

bool MainWindow::create(HINSTANCE instance, const WindowEvents& events) {
    if (exists() || !registerClasses(instance)) return false;
    events_ = events;
    const int startDpi = systemDpi();
    RECT frame = centredWindow(startDpi);
    CreateWindowExW(0, controlIds::mainWindowClassWide, L"", windowStyle, frame.left, frame.top, width(frame),
                    height(frame), nullptr, nullptr, instance, this);
    if (window_) {
        // On a system with a scale per monitor the window's monitor may have
        // another DPI than the system's.
        dpi_ = windowDpi(window_);
        if (dpi_ != startDpi) {
            frame = centredWindow(dpi_);
            SetWindowPos(window_, nullptr, frame.left, frame.top, width(frame), height(frame),
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (!window_ || !createControls(instance)) {
        destroy();
        return false;
    }
    if (events_.created) events_.created();
    if (!exists()) return false;
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    return true;
}

void MainWindow::makeFonts() {
    // On a Chinese system the stock GUI font is a Chinese one and the fonts are
    // the system's defaults. Elsewhere they ask for the GB2312 character set,
    // so the texts show in a face that has their characters, not as boxes.
    // The stock font is made for the system's DPI: at another one the GUI
    // font is made anew, at the window's.
    LOGFONTW gui = guiFontForDpi(dpi_);
    const bool chineseSystem = gui.lfCharSet == GB2312_CHARSET;
    if (!chineseSystem) {
        gui.lfCharSet = GB2312_CHARSET;
        gui.lfFaceName[0] = L'\0';
    }
    guiFont_ = chineseSystem && dpi_ == systemDpi() ? GdiObject<HFONT>() : GdiObject<HFONT>(CreateFontIndirectW(&gui));

    LOGFONTW twelvePixels{};
    twelvePixels.lfHeight = -scaledForDpi(smallFontPixels, dpi_);  // character height in pixels
    twelvePixels.lfWeight = FW_NORMAL;
    // No face name: the system chooses its default face.
    twelvePixels.lfCharSet = chineseSystem ? DEFAULT_CHARSET : GB2312_CHARSET;
    smallFont_ = GdiObject<HFONT>(CreateFontIndirectW(&twelvePixels));
}

HFONT MainWindow::guiFont() const {
    return guiFont_ ? guiFont_.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void MainWindow::placeControl(Control c) {
    const RECT r = scaledPlace(places_[indexOf(c)], dpi_);
    MoveWindow(controls_[indexOf(c)], r.left, r.top, width(r), height(r), TRUE);
}

bool MainWindow::createControls(HINSTANCE instance) {
    makeFonts();
    cover_.setDpi(dpi_);
    for (const ControlLayout& row : layout) {
        const HWND parent = row.inFolderGroup ? controls_[indexOf(Control::FolderGroup)] : window_;
        places_[indexOf(row.control)] = RECT{row.left, row.top, row.left + row.width, row.top + row.height};
        const RECT place = scaledPlace(places_[indexOf(row.control)], dpi_);
        HWND control = nullptr;
        if (row.control == Control::Cover) {
            control = cover_.create(parent, row.id, place, instance, events_.coverClicked);
        } else {
            control = CreateWindowExW(row.exStyle, row.windowClass, wideFromGbk(row.text).c_str(), WS_CHILD | row.style,
                                      place.left, place.top, width(place), height(place), parent,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), instance, nullptr);
        }
        if (!control) return false;
        controls_[indexOf(row.control)] = control;
        if (row.font == Font::Small)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(smallFont_.get()), FALSE);
        if (row.font == Font::DefaultGui) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), FALSE);
    }
    // No length limit on either edit box (the default stops at 32767 characters).
    SendMessageW(control(Control::Content), EM_SETLIMITTEXT, 0, 0);
    SendMessageW(control(Control::PathBox), EM_SETLIMITTEXT, 0, 0);
    SendMessageW(control(Control::Progress), PBM_SETRANGE32, 0, 100);
    SendMessageW(control(Control::Progress), PBM_SETPOS, 0, 0);

    // The layout gives the hyperlink box the maker's site; every use sets its own address first.
    hyperlinkAddress_ = makerSiteAddress();
    return true;
}

bool MainWindow::exists() const { return window_ != nullptr && IsWindow(window_); }

HWND MainWindow::handle() const { return window_; }

HWND MainWindow::control(Control c) const { return window_ ? controls_[indexOf(c)] : nullptr; }

namespace {

// A window's text as the system holds it (UTF-16).
WideText windowText(HWND h) {
    if (!h) return WideText();
    const int length = GetWindowTextLengthW(h);
    if (length <= 0) return WideText();
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(h, buffer.data(), length + 1);
    return WideText(std::wstring_view(buffer.data(), static_cast<std::size_t>(copied > 0 ? copied : 0)));
}

}  // namespace

GbkText MainWindow::text(Control c) const { return exactText(c).value_or(GbkText()); }

std::optional<GbkText> MainWindow::exactText(Control c) const { return gbkTextFromWide(windowText(control(c)).view()); }

void MainWindow::setText(Control c, const GbkText& text) {
    if (const HWND h = control(c)) SetWindowTextW(h, wideFromGbk(text).c_str());
}

GbkText MainWindow::caption() const {
    if (!exists()) return GbkText();
    return gbkTextFromWide(windowText(window_).view()).value_or(GbkText());
}

void MainWindow::setCaption(const GbkText& caption) {
    if (exists()) SetWindowTextW(window_, wideFromGbk(caption).c_str());
}

bool MainWindow::visible(Control c) const {
    const HWND h = control(c);
    return h && (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0;
}

void MainWindow::setVisible(Control c, bool visible) {
    const HWND h = control(c);
    if (!h) return;
    ShowWindow(h, visible ? SW_SHOWNA : SW_HIDE);
    if (!visible) keepFocusUsable(h);
}

void MainWindow::setWindowVisible(bool visible) {
    if (exists()) ShowWindow(window_, visible ? SW_SHOW : SW_HIDE);
}

void MainWindow::setEnabled(Control c, bool enabled) {
    const HWND h = control(c);
    if (!h) return;
    EnableWindow(h, enabled ? TRUE : FALSE);
    if (!enabled) keepFocusUsable(h);
}

// A control that is hidden or disabled while it has the focus hands it on, so
// the keys (Esc above all) keep reaching the window.
void MainWindow::keepFocusUsable(HWND control) {
    const HWND focus = GetFocus();
    if (focus == control || IsChild(control, focus)) moveFocus(1);
}

RECT MainWindow::placement(Control c) const { return control(c) ? places_[indexOf(c)] : RECT{}; }

void MainWindow::moveControl(Control c, std::optional<int> left, std::optional<int> top, std::optional<int> width,
                             std::optional<int> height) {
    const HWND h = control(c);
    if (!h) return;
    const RECT now = placement(c);
    const int newLeft = left.value_or(now.left);
    const int newTop = top.value_or(now.top);
    const int newWidth = width && *width != -1 ? *width : now.right - now.left;
    const int newHeight = height && *height != -1 ? *height : now.bottom - now.top;
    if (newLeft == now.left && newTop == now.top && newWidth == now.right - now.left &&
        newHeight == now.bottom - now.top)
        return;
    places_[indexOf(c)] = RECT{newLeft, newTop, newLeft + newWidth, newTop + newHeight};
    placeControl(c);
}

void MainWindow::setIcon(const ByteSet& iconFile) {
    iconFile_ = iconFile;
    showIcons();
}

void MainWindow::showIcons() {
    WindowIcons icons = makeWindowIcons(
        iconFile_, WindowIconSizes{systemMetricForDpi(SM_CXICON, dpi_), systemMetricForDpi(SM_CXSMICON, dpi_)});
    if (exists()) {
        // A missing icon clears that size: the window falls back on its class icon (DEFAULT_ICON).
        SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.largeIcon.get()));
        SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.smallIcon.get()));
    }
    icons_ = std::move(icons);  // the icons shown before are released only now
}

void MainWindow::setCoverPicture(const ByteSet& pictureFile) { cover_.setPicture(pictureFile); }

ByteSet MainWindow::coverPicture() const { return cover_.picture(); }

void MainWindow::setProgress(std::int32_t position) {
    // The bar's own limits: first 0 … 32767, then its range 0 … 100.
    const std::int32_t shown = position < 0 ? 0 : (position > 100 ? 100 : position);
    if (const HWND h = control(Control::Progress)) SendMessageW(h, PBM_SETPOS, static_cast<WPARAM>(shown), 0);
}

void MainWindow::setHyperlinkAddress(const GbkText& address) { hyperlinkAddress_ = address; }

GbkText MainWindow::hyperlinkAddress() const { return hyperlinkAddress_; }

void MainWindow::applyDpi(int dpi) {
    dpi_ = dpi;
    // The old fonts are released only once no control uses them.
    GdiObject<HFONT> oldSmall = std::move(smallFont_);
    GdiObject<HFONT> oldGui = std::move(guiFont_);
    makeFonts();
    for (const ControlLayout& row : layout) {
        const HWND h = controls_[indexOf(row.control)];
        if (row.font == Font::Small) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(smallFont_.get()), TRUE);
        if (row.font == Font::DefaultGui) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), TRUE);
        placeControl(row.control);
    }
    cover_.setDpi(dpi);
    if (!iconFile_.empty()) showIcons();
}

void MainWindow::destroy() {
    if (exists()) DestroyWindow(window_);
}

void MainWindow::moveFocus(int direction) {
    if (!exists()) return;
    const int count = static_cast<int>(sizeof tabOrder / sizeof tabOrder[0]);
    const HWND focus = GetFocus();
    int at = direction > 0 ? -1 : count;
    for (int i = 0; i < count; ++i) {
        if (control(tabOrder[i]) == focus) at = i;
    }
    for (int step = 1; step <= count; ++step) {
        const HWND candidate = control(tabOrder[((at + direction * step) % count + count) % count]);
        if (candidate != focus && IsWindowVisible(candidate) && IsWindowEnabled(candidate)) {
            SetFocus(candidate);
            return;
        }
    }
    // No other tab stop can take it: the window itself keeps the keys.
    if (focus && (!IsWindowVisible(focus) || !IsWindowEnabled(focus))) SetFocus(window_);
}

bool MainWindow::handleKey(const MSG& message) {
    if (!exists() || (message.hwnd != window_ && !IsChild(window_, message.hwnd))) return false;
    // Without a focused control the keys come as system keys to the window.
    const bool keyDown = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    if (!keyDown) return false;
    // With Alt held the key is a system shortcut (Alt+Esc sends the window
    // back), not one of the window's own keys.
    const bool withAlt = (message.lParam & (1 << 29)) != 0;
    switch (message.wParam) {
        case VK_ESCAPE:
            if (withAlt) return false;
            SendMessageW(window_, WM_CLOSE, 0, 0);  // as the close box does
            return true;
        case VK_TAB:
            if (message.message != WM_KEYDOWN) return false;
            moveFocus(GetKeyState(VK_SHIFT) < 0 ? -1 : 1);
            return true;
        case VK_RETURN:
        case VK_F1: return message.message == WM_KEYDOWN;  // nothing happens
    }
    return false;
}

void handleQueuedMessage(MSG& message) {
    if (mainWindow().handleKey(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void MainWindow::attachWindow(HWND window) {
    window_ = window;
    if (window) return;
    // Gone: the controls went with it.
    controls_.fill(nullptr);
    savedFocus_ = nullptr;
}

LRESULT MainWindow::onMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) {
                switch (LOWORD(wParam)) {
                    case controlIds::accept: raise(events_.acceptClicked); return 0;
                    case controlIds::reject: raise(events_.rejectClicked); return 0;
                    case controlIds::browse: raise(events_.browseClicked); return 0;
                }
            }
            break;
        case WM_CTLCOLORSTATIC: {
            // Read-only edit boxes would be grey: they keep black text on white.
            const HWND from = reinterpret_cast<HWND>(lParam);
            if (from == control(Control::Content) || from == control(Control::PathBox)) {
                HDC dc = reinterpret_cast<HDC>(wParam);
                SetTextColor(dc, RGB(0, 0, 0));
                SetBkColor(dc, RGB(255, 255, 255));
                return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
            }
            break;
        }
        case WM_SETCURSOR: {
            const HWND over = reinterpret_cast<HWND>(wParam);
            if (LOWORD(lParam) == HTCLIENT &&
                (over == control(Control::AcceptButton) || over == control(Control::RejectButton) ||
                 over == control(Control::BrowseButton))) {
                SetCursor(LoadCursor(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        }
        case WM_ACTIVATE:
            // The focus comes back to the control that had it (after the folder dialog, say).
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                savedFocus_ = IsChild(window_, focus) ? focus : nullptr;
            } else if (!HIWORD(wParam) && savedFocus_ && IsChild(window_, savedFocus_) &&
                       IsWindowVisible(savedFocus_) && IsWindowEnabled(savedFocus_)) {
                SetFocus(savedFocus_);
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            // Moved to a monitor of another scale: laid out again for its
            // DPI, at the place and size the system suggests.
            applyDpi(HIWORD(wParam));  // the X and Y DPI are always the same
            if (const RECT* suggested = reinterpret_cast<const RECT*>(lParam)) {
                SetWindowPos(window_, nullptr, suggested->left, suggested->top, width(*suggested), height(*suggested),
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);  // the last window: the message loop ends
            return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::groupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The folder group only groups its children: their notices go to the window.
    switch (message) {
        case WM_COMMAND:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN: return SendMessageW(GetParent(window), message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace onesetup
