// The licence page and the install page, and the handlers of the window's
// events. The caption of 按钮接受 is the page state: "接 受" on the licence
// page, "安 装" on the install page.
#pragma once

namespace onesetup {

void onAcceptClicked();  // 按钮接受
void showInstallPage();  // called by onAcceptClicked only
void onBrowseClicked();  // 按钮浏览
void onRejectClicked();  // 按钮拒绝: ends the program
void onCoverClicked();   // 画板版权图片: opens the maker's website

}  // namespace onesetup
