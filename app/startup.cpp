#include "app/startup.h"

#include <ole2.h>

#include <memory>
#include <optional>

#include "app/installer_state.h"
#include "app/load_install_package.h"
#include "app/pages.h"
#include "core/executable_name.h"
#include "core/gbk_text.h"
#include "core/system_text.h"
#include "install/default_folder.h"
#include "install/registry.h"
#include "ui/control_ids.h"
#include "ui/main_window.h"

namespace onesetup {
namespace {

bool stateReleased = false;

// The installer cannot work from a folder whose name GBK cannot hold: every
// path it makes starts there.
const char* const folderOutsideGbkTitle = "安装程序";
const char* const folderOutsideGbkMessage =
    "安装程序所在文件夹的路径含有无法识别的字符，无法从这里安装。请把安装程序复制到其他文件夹（例如桌面）后再运行。";

}  // namespace

InstallerState& installerState() {
    static InstallerState state;
    return state;
}

void releaseInstallerState() {
    if (stateReleased) return;
    stateReleased = true;
    InstallerState& state = installerState();
    // A program ended from inside one of the install sequence's waits leaves
    // no temporary archive behind.
    state.temporaryArchive.discard();
    // Dropping the settings drops the last views of the mapped executable.
    state.settings = InstallSettings{};
}

void onMainWindowCreated() {
    MainWindow& window = mainWindow();
    DWORD processId = 0;
    GetWindowThreadProcessId(window.handle(), &processId);
    installerState().ownProcessId = processId;

    // ZIP压缩: the extraction component, its hidden window in the layout's place.
    installerState().extractor = std::make_unique<ArchiveExtractor>(window.handle(), controlIds::extractor);
    if (HWND component = installerState().extractor->window()) MoveWindow(component, 160, 320, 40, 32, FALSE);

    loadInstallPackage();  // returns only for a sound package

    const InstallSettings& settings = installerState().settings;
    const DefaultFolder folder = resolveDefaultTargetFolder(settings.softwareName);
    if (folder.internalError) {
        MessageBoxW(nullptr, wideFromGbk(*folder.internalError).c_str(), wideFromGbk(internalErrorTitle).c_str(),
                    MB_OK | MB_ICONERROR | MB_TASKMODAL);
        exitProgram(0);
    }
    // Installed already: the path box shows where, so the upgrade goes there.
    GbkText proposed = folder.folder;
    installerState().recorded = readUninstallEntry(settings.softwareName);
    if (const std::optional<RecordedInstall>& recorded = installerState().recorded;
        recorded && recordedTarget(settings, recorded->folder))
        proposed = pathBoxFolderFor(recorded->folder, settings.softwareName);
    window.setText(Control::PathBox, installerState().commandLineFolder.value_or(proposed));
    window.setCaption(settings.licenceTitle);
    window.setText(Control::Content, settings.licenceText);
    window.setIcon(settings.softwareIcon);
    window.setCoverPicture(settings.coverPicture);
}

int startInstaller(HINSTANCE instance, const InstallSwitches& switches) {
    // A folder GBK cannot name is not taken: the proposed one is shown instead.
    if (!switches.targetFolder.empty()) installerState().commandLineFolder = gbkTextFromWide(switches.targetFolder);
    if (switches.noRun) installerState().programStart = ProgramStart::No;
    if (switches.noShortcut) installerState().shortcut = ShortcutPlace::None;

    // Relative paths, and the programs the installer starts, resolve against
    // the installer's own folder, wherever it was started from.
    const std::optional<GbkText> folder = executableFolder();
    if (!folder) {
        MessageBoxW(nullptr, wideFromGbk(folderOutsideGbkMessage).c_str(), wideFromGbk(folderOutsideGbkTitle).c_str(),
                    MB_OK | MB_ICONERROR | MB_TASKMODAL);
        return 0;
    }
    SetCurrentDirectoryW(wideFromGbk(*folder).c_str());
    OleInitialize(nullptr);

    WindowEvents events;
    events.created = onMainWindowCreated;
    events.acceptClicked = onAcceptClicked;
    events.rejectClicked = onRejectClicked;
    events.browseClicked = onBrowseClicked;
    events.coverClicked = onCoverClicked;
    if (mainWindow().create(instance, events)) {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) handleQueuedMessage(message);
    }
    return 0;
}

void exitProgram(std::uint32_t exitCode) {
    releaseInstallerState();
    mainWindow().destroy();
    OleUninitialize();
    ExitProcess(exitCode);
}

}  // namespace onesetup
