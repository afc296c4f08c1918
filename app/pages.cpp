#include "app/pages.h"

#include <windows.h>

#include <optional>

#include "app/installer_state.h"
#include "app/startup.h"
#include "app/window_host.h"
#include "core/system_text.h"
#include "core/uninstall_info.h"
#include "install/default_folder.h"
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

// A newer version is installed: the person decides, and "否" (the default)
// leaves everything as it is, the install page included.
bool confirmDowngrade(MainWindow& window, const InstallerState& state) {
    const std::optional<UninstallInfo> info = parseUninstallInfo(state.settings.uninstallSection);
    if (!state.recorded || !info) return true;
    const std::optional<int> order = compareVersions(state.recorded->version, info->version);
    if (!order || *order <= 0) return true;
    const GbkText question = concatText({"已安装较新的版本 ", state.recorded->version, "。\r\n\r\n确定要安装较旧的版本 ",
                                         info->version, " 吗？"});
    return MessageBoxW(window.handle(), wideFromGbk(question).c_str(), wideFromGbk(state.settings.installTitle).c_str(),
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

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
    MainWindow& window = mainWindow();
    InstallerState& state = installerState();
    if (!confirmDowngrade(window, state)) return;
    started = true;
    window.setEnabled(Control::AcceptButton, false);
    window.setText(Control::Content, GbkText());

    const std::optional<GbkText> recordedFolder =
        state.recorded ? std::optional<GbkText>(state.recorded->folder) : std::nullopt;
    const InstallTarget targetFolder =
        windowTargetFor(targetFolderFor(window.text(Control::PathBox)), state.settings, recordedFolder);
    WindowHost host(window, *state.extractor);
    InstalledItems installed;
    const bool wantsUninstaller = !state.settings.uninstallSection.empty();
    // A folder that is not there yet is made with its parents, as an
    // unattended install makes it: what a person types is where they want it.
    SequenceOptions options;
    options.makeTargetFolder = true;
    const InstallOutcome outcome =
        runInstallSequence(host, state.settings, targetFolder, state.ownProcessId, state.temporaryArchive,
                           wantsUninstaller ? &installed : nullptr, options);
    if (outcome == InstallOutcome::Failed || outcome == InstallOutcome::NoSpace) return;
    ShortcutPlace shortcut = state.shortcut;
    if (outcome == InstallOutcome::Succeeded) {
        const UninstallerOutcome left = leaveUninstaller(host, state.settings, targetFolder, installed, shortcut);
        // Without its uninstaller the install failed: the window stays with
        // the lines that say so, until the person closes it.
        if (left == UninstallerOutcome::NotWritten) return;
        if (left == UninstallerOutcome::Written)
            createShortcutAndLaunch(host, state.settings, targetFolder, state.programStart, shortcut);
    }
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
