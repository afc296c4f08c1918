#include "app/pages.h"

#include <optional>

#include "app/installer_state.h"
#include "app/startup.h"
#include "app/window_host.h"
#include "install/install_sequence.h"
#include "install/shortcut_launch.h"
#include "ui/folder_dialog.h"
#include "ui/main_window.h"
#include "ui/status_log.h"

namespace onesetup {
namespace {

// A folder whose path has characters GBK cannot hold is never installed to:
// its name would turn into another folder's.
const char* const folderOutsideGbkMessage =
    "目标文件夹的路径含有无法识别的字符，不能安装到这个文件夹。请点击“浏 览”选择其他文件夹。";

}  // namespace

void onAcceptClicked() {
    MainWindow& window = mainWindow();
    if (compareText(window.text(Control::AcceptButton), "接 受") == 0) {
        showInstallPage();
        return;
    }
    if (compareText(window.text(Control::AcceptButton), "安 装") == 0) {
        if (!window.exactText(Control::PathBox)) {
            appendStatus(folderOutsideGbkMessage);
            return;
        }
        onInstallClicked();
    }
}

void showInstallPage() {
    MainWindow& window = mainWindow();
    window.moveControl(Control::Content, std::nullopt, std::nullopt, std::nullopt, 216);
    const RECT content = window.placement(Control::Content);
    // The group goes directly under the shortened text box; the sum is formed
    // in floating point as the layout's own arithmetic does.
    const double top = static_cast<double>(content.top) + static_cast<double>(content.bottom - content.top);
    window.moveControl(Control::FolderGroup, content.left, static_cast<int>(top));
    window.setVisible(Control::FolderGroup, true);
    window.setText(Control::AcceptButton, "安 装");
    window.setText(Control::RejectButton, "取 消");
    const InstallSettings& settings = installerState().settings;
    window.setCaption(settings.installTitle);
    window.setText(Control::Content, settings.installText);
}

void onInstallClicked() {
    // One install per run, whatever the outcome: the button is disabled for
    // good, and a click that still reaches this handler (a BM_CLICK sent to
    // the disabled button) starts nothing either.
    static bool started = false;
    if (started) return;
    started = true;
    MainWindow& window = mainWindow();
    window.setEnabled(Control::AcceptButton, false);
    window.setText(Control::Content, GbkText());

    InstallerState& state = installerState();
    const GbkText targetFolder = targetFolderFor(window.text(Control::PathBox));
    WindowHost host(window, *state.extractor);
    InstalledItems installed;
    const bool wantsUninstaller = !state.settings.uninstallSection.empty();
    const InstallOutcome outcome = runInstallSequence(host, state.settings, targetFolder, state.ownProcessId,
                                                      state.temporaryArchive, wantsUninstaller ? &installed : nullptr);
    if (outcome == InstallOutcome::Failed || outcome == InstallOutcome::NoSpace) return;
    ShortcutPlace shortcut = state.shortcut;
    if (outcome == InstallOutcome::Succeeded && leaveUninstaller(host, state.settings, targetFolder, installed, shortcut))
        createShortcutAndLaunch(host, state.settings, targetFolder, state.programStart, shortcut);
    exitProgram(0);
}

void onBrowseClicked() {
    const FolderChoice choice = browseForFolder("请选择要安装到目录文件夹", false);
    if (choice.outsideGbk) appendStatus(folderOutsideGbkMessage);
    if (!choice.path.empty()) mainWindow().setText(Control::PathBox, choice.path);
}

void onRejectClicked() { exitProgram(0); }

void onCoverClicked() { openWebPage(makerSiteAddress()); }

}  // namespace onesetup
