#include "install/install_sequence.h"

#include <windows.h>

#include "archive/entry_names.h"
#include "archive/extraction_paths.h"
#include "archive/zip_reader.h"
#include "core/handles.h"
#include "core/system_text.h"
#include "install/canonical_folder.h"
#include "install/processes.h"

namespace onesetup {
namespace {

constexpr std::int32_t waitBeforeWriting = 3000;  // ms: the ended processes let go of their files

// The last three lines of both advice blocks, then the error page. False when
// the window was closed meanwhile (the page is then not opened).
bool adviseAndOpenErrorPage(InstallHost& host, const InstallSettings& settings) {
    const GbkText& errorPage = settings.errorPageAddress;
    if (!host.addStatusLine("可能没有相应系统权限！")) return false;
    if (!host.addStatusLine(concatText({"请尝试 [以管理员身份运行] 安装：", errorPage}))) return false;
    if (!host.addStatusLine("点击 [取消] 退出本次安装。")) return false;
    host.openErrorPage(errorPage);
    return true;
}

// The first entry whose way below the target meets a link, which the
// extraction refused: its name, for the status line.
std::optional<GbkText> entryMeetingLink(const GbkText& archivePath, const GbkText& targetFolder) {
    ZipReader reader;
    if (openArchive(archivePath, reader) != ReaderOk) return std::nullopt;
    std::optional<GbkText> found;
    ArchiveEntry entry;
    for (std::int32_t i = 0; !found && readEntry(reader, i, entry) == ReaderOk; ++i) {
        if (leavesDestination(entry.name)) continue;
        if (pathMeetsLink(targetFolder, concatText({targetFolder, slashesToBackslashes(entry.name)})))
            found = entry.name;
    }
    closeArchive(reader);
    return found;
}

// Writes the archive and unpacks it; the archive is left for the caller to delete.
InstallOutcome installFiles(InstallHost& host, const InstallSettings& settings, const GbkText& targetFolder,
                            TemporaryArchive& archive, InstalledItems* installed) {
    const GbkText archivePath = concatText({targetFolder, settings.softwareName, "安装包文件.zip"});
    if (writeFileBytes(archivePath, settings.programArchive) != 1) {
        if (!host.addStatusLine("正在提取文件失败！")) return InstallOutcome::WindowClosed;
        return adviseAndOpenErrorPage(host, settings) ? InstallOutcome::Failed : InstallOutcome::WindowClosed;
    }

    archive.written(archivePath);
    if (installed != nullptr) *installed = noteArchiveTargets(archivePath, targetFolder);
    if (!host.addStatusLine("正在提取文件。。。")) return InstallOutcome::WindowClosed;
    if (!host.addStatusLine("正在解压文件。。。")) return InstallOutcome::WindowClosed;
    const std::int32_t code =
        host.extractArchive(archivePath, targetFolder, [&host](std::int32_t percent) { host.setProgress(percent); });
    if (code == 1) {
        return host.addStatusLine("正在解压完毕！") ? InstallOutcome::Succeeded : InstallOutcome::WindowClosed;
    }
    if (!host.addStatusLine(concatText({"正在解压文件失败！错误代码：", intToText(code)})))
        return InstallOutcome::WindowClosed;
    if (const std::optional<GbkText> linked = entryMeetingLink(archivePath, targetFolder)) {
        if (!host.addStatusLine(
                concatText({"文件 ", *linked, " 的路径经过一个链接（联接点或符号链接），为安全起见没有写入。"})))
            return InstallOutcome::WindowClosed;
    }
    return adviseAndOpenErrorPage(host, settings) ? InstallOutcome::Failed : InstallOutcome::WindowClosed;
}

}  // namespace

void TemporaryArchive::written(const GbkText& path) {
    lock_ = WinHandle(CreateFileW(wideFromGbk(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    path_ = path;
}

void TemporaryArchive::discard() {
    lock_.reset();
    if (path_.empty()) return;
    deleteFile(path_);
    path_ = GbkText();
}

GbkText targetFolderFor(const GbkText& pathBoxText) {
    if (rightText(pathBoxText, 1) == "\\") return pathBoxText;
    return concatText({pathBoxText, "\\"});
}

InstallOutcome runInstallSequence(InstallHost& host, const InstallSettings& settings, const GbkText& targetFolder,
                                  std::uint32_t ownProcessId, TemporaryArchive& archive, InstalledItems* installed) {
    if (!host.addStatusLine("正在准备安装。。。")) return InstallOutcome::WindowClosed;
    // Windows strips a trailing dot or space when it opens a path: the files
    // would land in a folder the uninstaller's list does not name.
    if (installed != nullptr && !canonicalFolder(targetFolder)) {
        if (!host.addStatusLine(concatText(
                {"目标文件夹 ", targetFolder, " 的名称不能以点或空格结尾，也不能是设备路径。请换一个文件夹。"})))
            return InstallOutcome::WindowClosed;
        return InstallOutcome::Failed;
    }
    endListedProcesses(settings.killList, ownProcessId);
    if (!host.wait(waitBeforeWriting)) return InstallOutcome::WindowClosed;
    const InstallOutcome outcome = installFiles(host, settings, targetFolder, archive, installed);
    // Whatever happened, the archive is of no use any more.
    archive.discard();
    return outcome;
}

std::int32_t writeFileBytes(const GbkText& path, const ByteSet& data) {
    if (path.empty()) return 0;
    WinHandle file(CreateFileW(wideFromGbk(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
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

void deleteFile(const GbkText& path) { DeleteFileW(wideFromGbk(path).c_str()); }

}  // namespace onesetup
