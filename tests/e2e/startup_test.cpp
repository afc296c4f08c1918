// Start-up of the real installer under Wine: a sound package reaches the
// window, a damaged or missing one ends in the error box and exit code 0.
#include <gtest/gtest.h>

#include "core/package.h"
#include "tests/e2e/driver.h"
#include "ui/control_ids.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

// The last line of the refusal text for an integrity mismatch or an unreadable block; an empty
// archive ends with a different line.
const char* const incompleteLine = "安装程序不完整！无法安装，请重新下载！";

// The sound block, used as the bytes that the broken-block cases cut or alter.
ByteSet blockFor(const InstallSettings& settings) {
    return buildPackageBlock(buildInstallPackage(buildInstallData(settings)));
}

// Little-endian: 1 gives bytes 01 00 00 00, and 0x7FFFFFF0 gives F0 FF FF 7F.
std::string le32(std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

// found stays null until the callback matches a window of processId.
struct HiddenSearch {
    DWORD processId;
    HWND found;
};

// Returning TRUE keeps EnumWindows going; FALSE stops it at the first window that has both this
// process and the main window class.
BOOL CALLBACK findHiddenMainWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<HiddenSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (owner != search->processId || lstrcmpA(name, controlIds::mainWindowClass) != 0) return TRUE;
    search->found = window;
    return FALSE;
}

// The package is checked while the main window exists but is not yet shown:
// a refused package leaves it exactly as the layout made it.
void expectUnfilled(const Installer& installer) {
    HiddenSearch search{installer.id(), nullptr};
    // EnumWindows visits top-level windows whether they are shown or not, so a hidden main window
    // is found here.
    EnumWindows(findHiddenMainWindow, reinterpret_cast<LPARAM>(&search));
    ASSERT_NE(search.found, nullptr) << "the main window was not made before the package was read";
    EXPECT_FALSE(IsWindowVisible(search.found));
    EXPECT_EQ(windowText(search.found), "") << "the caption was set";
    EXPECT_EQ(windowText(GetDlgItem(search.found, controlIds::content)), "") << "the content box was filled";
    // The path box is a child of the folder group, so it is looked up through the group.
    const HWND group = GetDlgItem(search.found, controlIds::folderGroup);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(windowText(GetDlgItem(group, controlIds::pathBox)), "") << "the path box was filled";
}

// Runs the installer, expects the damaged-package box with exactly `text`,
// presses OK and expects exit code 0 with the main window never shown or filled.
void expectRefused(const std::string& setupPath, const std::string& text) {
    Installer installer = Installer::launch(setupPath);
    ASSERT_TRUE(installer.started());
    // "#32770" is the window class message boxes use.
    HWND box = installer.waitWindow("#32770");
    ASSERT_NE(box, nullptr) << "no message box appeared";
    EXPECT_EQ(windowText(box), "安装程序已经损坏");
    std::string shown;
    // The parts are joined with no separator, so text must carry its own "\r\n" breaks.
    for (const std::string& part : messageBoxTexts(box)) shown += part;
    EXPECT_EQ(shown, text);
    EXPECT_EQ(installer.findWindow(controlIds::mainWindowClass), nullptr);
    // All checks run while the box is still open; once OK is pressed the process is expected to
    // end.
    expectUnfilled(installer);
    click(messageBoxButton(box, IDOK));
    EXPECT_EQ(installer.waitExit(), 0u);
}

}  // namespace

TEST(Startup, SoundPackageReachesTheLicencePage) {
    std::string folder = freshFolder("startup-sound");
    InstallSettings settings = sampleSettings();
    std::string setup = writeInstaller(folder + "SampleSetup.exe", settings);

    Installer installer = Installer::launch(setup);
    ASSERT_NE(installer.waitMainWindow(), nullptr);
    EXPECT_TRUE(waitText(installer.mainWindow(), settings.licenceTitle.str()));
    EXPECT_EQ(windowText(installer.control(controlIds::content)), settings.licenceText.str());
    EXPECT_FALSE(windowText(installer.control(controlIds::pathBox)).empty());
    savePng(captureWindow(installer.mainWindow()), screenshotPath("startup-licence-page"));

    // The close box ends the program with exit code 0.
    PostMessageA(installer.mainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(installer.waitExit(), 0u);
}

TEST(Startup, ChangedInstallDataShowsTheNewlyComputedCode) {
    std::string folder = freshFolder("startup-changed");
    InstallSettings settings = sampleSettings();
    ByteSet data = buildInstallData(settings);
    // Copied into a std::string so that single bytes can be edited.
    std::string package(buildInstallPackage(data).asStringView());
    // Change one byte of the licence text inside the InstallData.
    std::size_t at = package.find(settings.licenceText.str());
    ASSERT_NE(at, std::string::npos);
    package[at] = 'X';
    // The block header is built by hand: a first word of 1, then the package length, then the
    // edited package.
    std::string block = le32(1) + le32(static_cast<std::uint32_t>(package.size())) + package;
    std::string setup = writeInstallerWithBlock(folder + "SampleSetup.exe", ByteSet::copyOf(block));

    // Reading the edited package in-process gives the code the installer is expected to show.
    PackageReading reading = readInstallPackage(ByteSet::copyOf(package));
    ASSERT_EQ(reading.status, PackageStatus::IntegrityMismatch);
    // Proves that the message shows a code computed from the damaged bytes, not the one from the
    // sound data.
    ASSERT_NE(reading.computedCode, computeIntegrityCode(data));
    expectRefused(setup, std::string("SampleSetup.exe\r\n") + reading.computedCode.str() + "\r\n" + incompleteLine);
}

TEST(Startup, EmptyArchiveSectionShowsTheDamagedArchiveMessage) {
    std::string folder = freshFolder("startup-empty-archive");
    InstallSettings settings = sampleSettings();
    // An empty archive section leaves the middle line of the message empty, as the expected text
    // below shows.
    settings.programArchive = ByteSet();
    std::string setup = writeInstaller(folder + "Broken Setup.exe", settings);
    expectRefused(setup, "Broken Setup.exe\r\n\r\n安装程序已经损坏！无法安装，请重新下载！");
}

TEST(Startup, MissingOrBrokenBlockIsADamagedPackage) {
    // Whatever cannot be taken as a block is an empty package: the message
    // shows the code of empty install data.
    const std::string emptyCode = computeIntegrityCode(ByteSet()).str();
    const std::string sound(blockFor(sampleSettings()).asStringView());
    struct Case {
        const char* name;
        std::string trailer;
    } cases[] = {
        {"no-package", ""},
        {"first-word-not-one", le32(2) + sound.substr(4)},
        {"length-past-end", le32(1) + le32(0x7FFFFFF0) + sound.substr(8)},
        {"truncated-header", le32(1).substr(0, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = freshFolder(std::string("startup-") + c.name);
        std::string setup = writeInstallerWithBlock(folder + "Setup.exe", ByteSet::copyOf(c.trailer));
        expectRefused(setup, "Setup.exe\r\n" + emptyCode + "\r\n" + incompleteLine);
    }
}

TEST(Startup, InstallerStartedFromAnotherFolderStillFindsItsPackage) {
    std::string folder = freshFolder("startup-elsewhere");
    std::string elsewhere = freshFolder("startup-elsewhere-cwd");
    InstallSettings settings = sampleSettings();
    std::string setup = writeInstaller(folder + "SampleSetup.exe", settings);
    // Launched with another fresh folder as the second argument, so finding the package cannot
    // depend on that folder.
    Installer installer = Installer::launch(setup, elsewhere);
    ASSERT_NE(installer.waitMainWindow(), nullptr);
    EXPECT_TRUE(waitText(installer.mainWindow(), settings.licenceTitle.str()));
    click(installer.control(controlIds::reject));
    EXPECT_EQ(installer.waitExit(), 0u);
}
