#include "app/startup.h"

#include <ole2.h>

#include <memory>
#include <vector>

#include "app/installer_state.h"
#include "app/load_install_package.h"
#include "app/pages.h"
#include "core/gbk_text.h"
#include "install/default_folder.h"
#include "install/registry.h"
#include "ui/control_ids.h"
#include "ui/main_window.h"

namespace onesetup {
namespace {

bool stateReleased = false;

// The folder of the running executable, with its trailing backslash.
GbkText executableFolder() {
    std::vector<char> buffer(MAX_PATH);
    DWORD n = 0;
    for (;;) {
        n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) break;
        buffer.resize(buffer.size() * 2);
    }
    GbkText path = GbkText::fromBytes(buffer.data(), n);
    std::int32_t lastBackslash = findTextReverse(path, "\\");
    return lastBackslash > 0 ? leftText(path, lastBackslash) : GbkText();
}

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
    state.targetFolder = GbkText();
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
        MessageBoxA(nullptr, folder.internalError->c_str(), internalErrorTitle, MB_OK | MB_ICONERROR | MB_TASKMODAL);
        exitProgram(0);
    }
    window.setText(Control::PathBox, folder.folder);
    window.setCaption(settings.licenceTitle);
    window.setText(Control::Content, settings.licenceText);
    window.setIcon(settings.softwareIcon);
    window.setCoverPicture(settings.coverPicture);
}

int startInstaller(HINSTANCE instance) {
    // Relative paths, and the programs the installer starts, resolve against
    // the installer's own folder, wherever it was started from.
    GbkText folder = executableFolder();
    if (!folder.empty()) SetCurrentDirectoryA(folder.c_str());
    OleInitialize(nullptr);

    WindowEvents events;
    events.created = onMainWindowCreated;
    events.acceptClicked = onAcceptClicked;
    events.rejectClicked = onRejectClicked;
    events.browseClicked = onBrowseClicked;
    events.coverClicked = onCoverClicked;
    if (mainWindow().create(instance, events)) {
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) handleQueuedMessage(message);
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
