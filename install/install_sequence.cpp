#include "install/install_sequence.h"

#include <windows.h>

#include "archive/archive_extractor.h"
#include "app/installer_state.h"
#include "app/startup.h"
#include "core/win_handle.h"
#include "install/processes.h"
#include "install/shortcut_launch.h"
#include "ui/main_window.h"
#include "ui/status_log.h"

namespace onesetup {
namespace {

// The temporary archive while it is on disk (empty otherwise), and a handle
// that keeps it from being written by anyone else until it is deleted.
struct PendingArchive {
    GbkText path;
    WinHandle lock;
};

PendingArchive& pendingArchive() {
    static PendingArchive archive;
    return archive;
}

// Opened at once after the archive is written: from then on the file can be
// read (the extractor reads it), but a second installer of the same package
// in the same folder cannot truncate or rewrite it; its own write fails
// instead, with the advice block.
WinHandle lockForReading(const GbkText& path) {
    return WinHandle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The window may be closed during any wait (appendStatus included). The
// sequence then touches it no more: it removes its temporary archive and
// ends the program as every other way out does.
void leaveIfWindowClosed() {
    if (mainWindow().exists()) return;
    discardTemporaryArchive();
    exitProgram(0);
}

void logLine(const GbkText& line) {
    appendStatus(line);
    leaveIfWindowClosed();
}

// The last three lines of both advice blocks, then the error page.
void adviseAndOpenErrorPage() {
    const GbkText& errorPage = installerState().settings.errorPageAddress;
    logLine("可能没有相应系统权限！");
    logLine(concatText({"请尝试 [以管理员身份运行] 安装：", errorPage}));
    logLine("点击 [取消] 退出本次安装。");
    openWebPage(errorPage);
}

}  // namespace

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
    GbkText path = window.text(Control::PathBox);
    runInstallSequence(path);
    if (installerState().installSucceeded == 1) createShortcutAndLaunch();
}

void runInstallSequence(const GbkText& path) {
    logLine("正在准备安装。。。");
    endListedProcesses(installerState().settings.KillList);
    waitProcessingEvents(3000);
    leaveIfWindowClosed();
    installFiles(path);
}

void installFiles(const GbkText& path) {
    InstallerState& state = installerState();
    const InstallSettings& settings = state.settings;

    // Only the last byte is looked at: a double-byte character ending in 0x5C
    // counts as a backslash.
    state.TargetFolder = path;
    if (rightText(path, 1) != "\\") state.TargetFolder = concatText({state.TargetFolder, "\\"});
    const GbkText archivePath = concatText({state.TargetFolder, settings.softwareName, "安装包文件.zip"});

    state.installSucceeded = 0;
    state.installSucceeded = writeFileBytes(archivePath, settings.programArchive);
    if (state.installSucceeded != 1) {
        logLine("正在提取文件失败！");
        adviseAndOpenErrorPage();
        return;
    }

    pendingArchive().lock = lockForReading(archivePath);
    pendingArchive().path = archivePath;
    logLine("正在提取文件。。。");
    logLine("正在解压文件。。。");
    state.installSucceeded = 0;
    std::int32_t code = mainWindow().extractor().extractArchive(archivePath, state.TargetFolder);
    state.installSucceeded = code == 1 ? 1 : 0;
    if (state.installSucceeded == 1) {
        logLine("正在解压完毕！");
    } else {
        logLine(concatText({"正在解压文件失败！错误代码：", intToText(code)}));
        adviseAndOpenErrorPage();
    }
    discardTemporaryArchive();
}

std::int32_t writeFileBytes(const GbkText& path, const ByteSet& data) {
    if (path.empty()) return 0;
    WinHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file) return 0;
    if (data.empty()) return 1;

    // One write of everything: the bytes are a view of the mapped package.
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(data.size());
    const bool complete = WriteFile(file.get(), data.data(), size, &written, nullptr) && written == size;
    file.reset();
    if (complete) return 1;
    // A part of an archive (a full disk) is of no use to anyone.
    deleteFile(path);
    return 0;
}

void deleteFile(const GbkText& path) { DeleteFileA(path.c_str()); }

void discardTemporaryArchive() {
    PendingArchive& archive = pendingArchive();
    archive.lock.reset();
    if (archive.path.empty()) return;
    deleteFile(archive.path);
    archive.path = GbkText();
}

}  // namespace onesetup
