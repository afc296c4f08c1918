// The MainWindow: the installer's only window, its twelve controls and the
// handlers of its events. The rest of the installer reads and writes control
// properties through this interface, never through raw handles. Places and
// sizes go through it in the layout's pixels (at 96 DPI); the window shows
// them scaled to its display's DPI.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>

#include "core/byte_set.h"
#include "core/gbk_text.h"
#include "core/handles.h"
#include "ui/cover_canvas.h"
#include "ui/display_scale.h"
#include "ui/window_icon.h"

namespace onesetup {

enum class Control {
    Cover,         // 画板版权图片
    Content,       // 编辑框显示内容
    FolderGroup,   // 图片框选择目录
    Label1,        // 标签1
    PathBox,       // 编辑框路径
    BrowseButton,  // 按钮浏览
    Label2,        // 标签2
    Progress,      // 进度条1
    AcceptButton,  // 按钮接受
    RejectButton,  // 按钮拒绝
    Hyperlink,     // 超级链接框1
};
constexpr std::size_t controlCount = 11;

// What the window's user does, handed to the program: each handler may be
// left out (nullptr), and the click is then ignored.
struct WindowEvents {
    void (*created)() = nullptr;        // the window and its controls exist, not yet shown
    void (*acceptClicked)() = nullptr;  // 按钮接受
    void (*rejectClicked)() = nullptr;  // 按钮拒绝
    void (*browseClicked)() = nullptr;  // 按钮浏览
    void (*coverClicked)() = nullptr;   // 画板版权图片
};

class MainWindow {
public:
    MainWindow();
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates the window and its controls, centred on the screen, and raises
    // the created event before the window is shown. Returns false when the
    // window cannot be created (or is gone again).
    bool create(HINSTANCE instance, const WindowEvents& events);

    // True while the window exists (it has not been destroyed).
    bool exists() const;
    HWND handle() const;
    HWND control(Control c) const;

    // The text of an edit box or the caption of a button; the empty text when
    // a character of it has no GBK form.
    GbkText text(Control c) const;
    // The same, or nothing when a character has no GBK form.
    std::optional<GbkText> exactText(Control c) const;
    void setText(Control c, const GbkText& text);
    GbkText caption() const;  // the window's title-bar text
    void setCaption(const GbkText& caption);
    bool visible(Control c) const;
    void setVisible(Control c, bool visible);
    void setWindowVisible(bool visible);  // hides or shows the MainWindow itself
    void setEnabled(Control c, bool enabled);
    // Left, top, right, bottom in the parent's client area, in the layout's
    // pixels (at 96 DPI; on screen they are multiplied by dpi() / 96).
    RECT placement(Control c) const;
    // Every value may be omitted (nullopt); a width or height of -1 counts as
    // omitted too. Nothing happens when the rectangle stays the same. In the
    // layout's pixels, as placement.
    void moveControl(Control c, std::optional<int> left, std::optional<int> top,
                     std::optional<int> width = std::nullopt, std::optional<int> height = std::nullopt);
    void setIcon(const ByteSet& iconFile);
    void setCoverPicture(const ByteSet& pictureFile);
    ByteSet coverPicture() const;
    void setProgress(std::int32_t position);
    void setHyperlinkAddress(const GbkText& address);
    GbkText hyperlinkAddress() const;

    // The DPI the window is laid out for.
    int dpi() const { return dpi_; }

    // Destroys the window and its controls (exitProgram does this).
    void destroy();

    // The window's own keys (Esc, Tab, Enter, F1); true when the key was taken.
    bool handleKey(const MSG& message);

private:
    template <typename Owner>
    friend LRESULT CALLBACK ownedWindowProcedure(HWND, UINT, WPARAM, LPARAM);
    void attachWindow(HWND window);
    LRESULT onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK groupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool registerClasses(HINSTANCE instance);
    bool createControls(HINSTANCE instance);
    // Fonts, places, icons and the cover made for the DPI (the window moved
    // to a monitor of another scale); the window's own size is the caller's.
    void applyDpi(int dpi);
    // The fonts for dpi_: the small one and the GUI one.
    void makeFonts();
    HFONT guiFont() const;
    void placeControl(Control c);  // at its layout place, scaled to dpi_
    void showIcons();
    // Moves the focus to the next (or previous) tab stop that is visible and enabled.
    void moveFocus(int direction);
    void keepFocusUsable(HWND control);

    HWND window_ = nullptr;
    std::array<HWND, controlCount> controls_{};
    std::array<RECT, controlCount> places_{};  // in the layout's pixels
    int dpi_ = designDpi;
    HWND savedFocus_ = nullptr;   // the control that had the focus when the window was deactivated
    GdiObject<HFONT> smallFont_;  // 12 pixels at 96 DPI, the system's face
    // In place of the stock GUI font on a system that is not Chinese, or at
    // another DPI than the system's.
    GdiObject<HFONT> guiFont_;
    CoverCanvas cover_;
    ByteSet iconFile_;  // kept to make the icons again at another DPI
    WindowIcons icons_;
    GbkText hyperlinkAddress_;
    WindowEvents events_;
};

// The one MainWindow of the program.
MainWindow& mainWindow();

}  // namespace onesetup

namespace onesetup {

// Handles one message taken from the queue exactly as the main message loop
// does: the window's own keyboard handling (Esc, Tab, Enter, F1) first, then
// translation and dispatch. The message loop and waitProcessingEvents share it.
void handleQueuedMessage(MSG& message);

}  // namespace onesetup
