// The pages under Wine: the licence page turns into the install page, and
// the keys while installing. The window is made once, without the program's
// created event (there is no package here): the test sets the settings itself.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/installer_state.h"
#include "app/pages.h"
#include "tests/e2e/driver.h"
#include "ui/main_window.h"
#include "ui/status_log.h"

using namespace onesetup;

namespace {

MainWindow& window() {
    static const bool created = mainWindow().create(GetModuleHandleA(nullptr), WindowEvents{});
    EXPECT_TRUE(created);
    return mainWindow();
}

}  // namespace

// The test after this one relies on it leaving the window on the install page.
TEST(Pages, AcceptSwitchesToTheInstallPageOnce) {
    window();  // made before the first click
    installerState().settings.installTitle = "安装标题";
    installerState().settings.installText = "介绍文字";
    onAcceptClicked();
    EXPECT_EQ(window().caption(), GbkText("安装标题"));
    EXPECT_EQ(window().text(Control::Content), GbkText("介绍文字"));
    EXPECT_EQ(window().text(Control::AcceptButton), GbkText("安 装"));
    EXPECT_EQ(window().text(Control::RejectButton), GbkText("取 消"));
    const RECT content = window().placement(Control::Content);
    EXPECT_EQ(content.left, 107);
    EXPECT_EQ(content.top, 8);
    EXPECT_EQ(content.right - content.left, 400);
    EXPECT_EQ(content.bottom - content.top, 216);
    const RECT group = window().placement(Control::FolderGroup);
    EXPECT_EQ(group.left, 107);
    EXPECT_EQ(group.top, 224);
    EXPECT_EQ(group.right - group.left, 400);
    EXPECT_EQ(group.bottom - group.top, 84);
    EXPECT_TRUE(window().visible(Control::FolderGroup));
    EXPECT_TRUE(IsWindowVisible(window().control(Control::BrowseButton)));

    // A caption that is neither page's: the click is ignored.
    window().setText(Control::AcceptButton, "其 他");
    onAcceptClicked();
    EXPECT_EQ(window().text(Control::AcceptButton), GbkText("其 他"));
    EXPECT_EQ(window().text(Control::Content), GbkText("介绍文字"));
}

// On the install page (where the test above leaves the window) Tab goes
// through the folder group too, and while installing it skips the disabled
// 按钮接受; Shift+Tab goes the other way round.
TEST(Pages, TabSkipsWhatIsDisabledWhileInstalling) {
    const HWND path = window().control(Control::PathBox);
    const HWND browse = window().control(Control::BrowseButton);
    const HWND reject = window().control(Control::RejectButton);
    const HWND content = window().control(Control::Content);
    window().setEnabled(Control::AcceptButton, false);
    SetFocus(path);
    ASSERT_EQ(GetFocus(), path);
    for (HWND expected : {browse, reject, content, path}) {
        onesetup::testing::pressKey(GetFocus(), VK_TAB);
        waitProcessingEvents(10);
        EXPECT_EQ(GetFocus(), expected);
    }
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    for (HWND expected : {content, reject, browse, path}) {
        onesetup::testing::pressKey(GetFocus(), VK_TAB);
        waitProcessingEvents(10);
        EXPECT_EQ(GetFocus(), expected);
    }
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    window().setEnabled(Control::AcceptButton, true);
}
