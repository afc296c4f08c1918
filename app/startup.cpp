#include "app/startup.h"

#include <ole2.h>

#include <vector>

#include "core/gbk_text.h"
#include "app/installer_state.h"
#include "app/load_install_package.h"
#include "install/default_folder.h"
#include "install/install_sequence.h"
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
    // A program ended from inside one of the install sequence's waits leaves
    // no temporary archive behind.
    discardTemporaryArchive();
    InstallerState& state = installerState();
    // Dropping the settings drops the last views of the mapped executable.
    state.settings = InstallSettings{};
    state.TargetFolder = GbkText();
}

void onMainWindowCreated() {
    MainWindow& window = mainWindow();
    DWORD processId = 0;
    GetWindowThreadProcessId(window.handle(), &processId);
    installerState().ownProcessId = processId;

    loadInstallPackage();  // returns only for a sound package

    GbkText folder = resolveDefaultTargetFolder();
    const InstallSettings& settings = installerState().settings;
    window.setText(Control::PathBox, folder);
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

    if (mainWindow().create(instance)) {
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
