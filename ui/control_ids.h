// Control identifiers of the MainWindow and its window class name. The test
// driver finds controls with these (GetDlgItem on the control's parent), so
// they are part of what the installer shows the outside world.
#pragma once

namespace onesetup::controlIds {

// The same name twice: the installer registers its wide class, the test driver
// looks for it by its narrow name.
constexpr const char* mainWindowClass = "OneSetupMainWindow";
constexpr const wchar_t* mainWindowClassWide = L"OneSetupMainWindow";

constexpr int cover = 100;        // 画板版权图片, child of the window
constexpr int content = 101;      // 编辑框显示内容, child of the window
constexpr int folderGroup = 102;  // 图片框选择目录, child of the window
constexpr int label1 = 103;       // 标签1, child of the folder group
constexpr int pathBox = 104;      // 编辑框路径, child of the folder group
constexpr int browse = 105;       // 按钮浏览, child of the folder group
constexpr int label2 = 106;       // 标签2, child of the folder group
constexpr int progress = 107;     // 进度条1, child of the folder group
constexpr int accept = 108;       // 按钮接受, child of the window
constexpr int reject = 109;       // 按钮拒绝, child of the window
constexpr int hyperlink = 110;    // 超级链接框1, child of the window
constexpr int extractor = 111;    // ZIP压缩 (the extraction component's own window), child of the window

}  // namespace onesetup::controlIds
