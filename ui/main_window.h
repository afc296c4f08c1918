// The MainWindow: the installer's only window, its twelve controls and the
// handlers of its events. The rest of the installer reads and writes control
// properties through this interface, never through raw handles.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/byte_set.h"
#include "core/gbk_text.h"

namespace onesetup {

class ArchiveExtractor;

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

class MainWindow {
public:
    // Creates the window and its controls, centred on the screen, and raises
    // the created event (onMainWindowCreated) before the window is shown.
    // Returns false when the window cannot be created.
    bool create(HINSTANCE instance);

    // True while the window exists (it has not been destroyed).
    bool exists() const;
    HWND handle() const;
    HWND control(Control c) const;

    GbkText text(Control c) const;  // the text of an edit box or the caption of a button
    void setText(Control c, const GbkText& text);
    GbkText caption() const;        // the window's title-bar text
    void setCaption(const GbkText& caption);
    bool visible(Control c) const;
    void setVisible(Control c, bool visible);
    void setWindowVisible(bool visible);  // hides or shows the MainWindow itself
    void setEnabled(Control c, bool enabled);
    RECT placement(Control c) const;  // left, top, right, bottom in the parent's client area
    // Every value may be omitted with -1 (width and height) or left as is.
    void moveControl(Control c, int left, int top, int width = -1, int height = -1);
    void setIcon(const ByteSet& iconFile);
    void setCoverPicture(const ByteSet& pictureFile);
    ByteSet coverPicture() const;
    void setProgress(std::int32_t position);
    void setHyperlinkAddress(const GbkText& address);
    GbkText hyperlinkAddress() const;

    ArchiveExtractor& extractor();

    // Destroys the window and its controls (exitProgram does this).
    void destroy();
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
