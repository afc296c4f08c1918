// The licence page and the install page, and the handlers of the window's
// events. The caption of 按钮接受 is the page state: "接 受" on the licence
// page, "安 装" on the install page.
#pragma once

namespace onesetup {

void onAcceptClicked();  // 按钮接受
void showInstallPage();  // called by onAcceptClicked only
// The install branch of onAcceptClicked (caption "安 装"): the install
// sequence, then the shortcut and the launch; the program ends unless the
// sequence failed (its advice then stays in the window until 取消).
void onInstallClicked();
void onBrowseClicked();  // 按钮浏览
void onRejectClicked();  // 按钮拒绝: ends the program
void onCoverClicked();   // 画板版权图片: opens the maker's website

}  // namespace onesetup
