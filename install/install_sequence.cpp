#include "install/install_sequence.h"

#include <windows.h>

#include "archive/archive_sizes.h"
#include "archive/entry_names.h"
#include "archive/extraction_paths.h"
#include "archive/zip_reader.h"
#include "core/handles.h"
#include "core/own_file.h"
#include "core/system_text.h"
#include "install/canonical_folder.h"
#include "install/failure_text.h"
#include "install/processes.h"
#include "install/uninstall_record.h"

namespace onesetup {
namespace {

constexpr std::int32_t waitBeforeWriting = 3000;  // ms: the ended processes let go of their files

// The last three lines of both advice blocks, then the error page. False when
// the window was closed meanwhile (the page is then not opened). An
// unattended install has no window to advise about: neither.
bool adviseAndOpenErrorPage(InstallHost& host, const InstallSettings& settings) {
    if (!host.showsAdvice()) return true;
    const GbkText& errorPage = settings.errorPageAddress;
    if (!host.addStatusLine("可能没有相应系统权限！")) return false;
    if (!host.addStatusLine(concatText({"请尝试 [以管理员身份运行] 安装：", errorPage}))) return false;
    if (!host.addStatusLine("点击 [取消] 退出本次安装。")) return false;
    host.openErrorPage(errorPage);
    return true;
}

// The size in KiB, rounded up, as the status line gives it.
GbkText kibText(std::uint64_t bytes) {
    const std::uint64_t kib = (bytes + 1023) / 1024;
    return intToText(static_cast<std::int32_t>(kib > 0x7FFFFFFF ? 0x7FFFFFFF : kib));
}

std::uint64_t fileSize(const GbkText& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wideFromGbk(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The folder itself, or its nearest parent that exists: a folder an
// unattended install makes lies on its parent's volume.
GbkText existingFolderOf(GbkText folder) {
    while (!folder.empty() && !somethingExistsAt(folder)) {
        GbkText withoutSlash = leftText(folder, textLength(folder) - 1);
        const std::int32_t slash = findTextReverse(withoutSlash, "\\");
        if (slash < 1) return GbkText();
        folder = leftText(withoutSlash, slash);
    }
    return folder;
}

// The first entry whose way below the target meets a link, which the
// extraction refused: its name, for the status line.
std::optional<GbkText> entryMeetingLink(const GbkText& archivePath, const InstallTarget& target) {
    ZipReader reader;
    if (openArchive(archivePath, reader) != ReaderOk) return std::nullopt;
    const LinkCheckFolder folder = linkCheckFolderOf(target.unpackFolder());
    std::optional<GbkText> found;
    ArchiveEntry entry;
    for (std::int32_t i = 0; !found && readEntry(reader, i, entry) == ReaderOk; ++i) {
        if (leavesDestination(entry.name)) continue;
        if (pathMeetsLink(folder, target.pathOf(slashesToBackslashes(entry.name))))
            found = entry.name;
    }
    closeArchive(reader);
    return found;
}

// Writes the archive and unpacks it; the archive is left for the caller to delete.
InstallOutcome installFiles(InstallHost& host, const InstallSettings& settings, const InstallTarget& target,
                            TemporaryArchive& archive, InstalledItems* installed, const SequenceOptions& options) {
    const GbkText& targetFolder = target.unpackFolder();
    const std::uint64_t uninstaller = installed != nullptr ? uninstallerBytes(settings, target) : 0;
    if (const std::optional<SpaceCheck> space = checkSpace(settings.programArchive, target, uninstaller);
        space && space->available < space->needed) {
        if (!host.addStatusLine(concatText({"磁盘空间不足！需要 ", kibText(space->needed), " KB，可用 ",
                                            kibText(space->available), " KB。"})))
            return InstallOutcome::WindowClosed;
        return adviseAndOpenErrorPage(host, settings) ? InstallOutcome::NoSpace : InstallOutcome::WindowClosed;
    }
    if (options.makeTargetFolder && !somethingExistsAt(targetFolder) && !createFolderChain(targetFolder))
        host.logDetail(failureLine("无法创建文件夹", targetFolder, GetLastError()));
    const GbkText archivePath = concatText({targetFolder, settings.softwareName, "安装包文件.zip"});
    if (writeFileBytes(archivePath, settings.programArchive) != 1) {
        host.logDetail(failureLine("无法写入", archivePath, GetLastError()));
        if (!host.addStatusLine("正在提取文件失败！")) return InstallOutcome::WindowClosed;
        return adviseAndOpenErrorPage(host, settings) ? InstallOutcome::Failed : InstallOutcome::WindowClosed;
    }

    archive.written(archivePath);
    if (installed != nullptr) *installed = noteArchiveTargets(archivePath, target);
    if (!host.addStatusLine("正在提取文件。。。")) return InstallOutcome::WindowClosed;
    if (!host.addStatusLine("正在解压文件。。。")) return InstallOutcome::WindowClosed;
    const std::int32_t code =
        host.extractArchive(archivePath, targetFolder, [&host](std::int32_t percent) { host.setProgress(percent); },
                            target.topFolder);
    if (code == 1) {
        return host.addStatusLine("正在解压完毕！") ? InstallOutcome::Succeeded : InstallOutcome::WindowClosed;
    }
    if (const ExtractionFailure stop = host.extractionFailure(); !stop.path.empty()) {
        host.logDetail(stop.refusal == OwnFileRefusal::Failed ? failureLine("无法解压", stop.path, stop.error)
                                                               : ownFileRefusalText(stop.path, stop.refusal, 0));
    }
    if (!host.addStatusLine(concatText({"正在解压文件失败！错误代码：", intToText(code)})))
        return InstallOutcome::WindowClosed;
    if (const std::optional<GbkText> linked = entryMeetingLink(archivePath, target)) {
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

std::optional<SpaceCheck> checkSpace(const ByteSet& archive, const InstallTarget& target,
                                     std::uint64_t uninstallerBytes) {
    const GbkText existing = existingFolderOf(target.unpackFolder());
    ULARGE_INTEGER available{};
    if (existing.empty() || !GetDiskFreeSpaceExW(wideFromGbk(existing).c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    const std::optional<std::vector<EntrySize>> entries = archiveEntrySizes(archive);
    if (!entries) return std::nullopt;  // the extraction reports a damaged archive itself
    std::uint64_t unpacked = 0;
    std::uint64_t replaced = 0;
    for (const EntrySize& entry : *entries) {
        if (entry.folder || leavesDestination(entry.name)) continue;
        unpacked += entry.size;
        replaced += fileSize(target.pathOf(slashesToBackslashes(entry.name)));
    }
    SpaceCheck check;
    check.needed = archive.size() + (unpacked > replaced ? unpacked - replaced : 0) + uninstallerBytes;
    check.available = available.QuadPart;
    return check;
}

GbkText targetFolderFor(const GbkText& pathBoxText) {
    if (rightText(pathBoxText, 1) == "\\") return pathBoxText;
    return concatText({pathBoxText, "\\"});
}

InstallOutcome runInstallSequence(InstallHost& host, const InstallSettings& settings, const InstallTarget& target,
                                  std::uint32_t ownProcessId, TemporaryArchive& archive, InstalledItems* installed,
                                  const SequenceOptions& options) {
    if (!host.addStatusLine("正在准备安装。。。")) return InstallOutcome::WindowClosed;
    // Windows strips a trailing dot or space when it opens a path: the files
    // would land in a folder the uninstaller's list does not name.
    if (installed != nullptr && !canonicalFolder(target.unpackFolder())) {
        if (!host.addStatusLine(concatText({"目标文件夹 ", target.unpackFolder(),
                                            " 的名称不能以点或空格结尾，也不能是设备路径。请换一个文件夹。"})))
            return InstallOutcome::WindowClosed;
        return InstallOutcome::Failed;
    }
    const std::vector<ProcessEntry> ended = endListedProcesses(settings.killList, ownProcessId);
    for (const ProcessEntry& process : ended) {
        host.logDetail(concatText({"已结束进程：", process.imagePath, "（进程号 ",
                                   intToText(static_cast<std::int32_t>(process.processId)), "）"}));
    }
    if ((!options.waitOnlyAfterEnding || !ended.empty()) && !host.wait(waitBeforeWriting))
        return InstallOutcome::WindowClosed;
    const InstallOutcome outcome = installFiles(host, settings, target, archive, installed, options);
    // Whatever happened, the archive is of no use any more.
    archive.discard();
    return outcome;
}

std::int32_t writeFileBytes(const GbkText& path, const ByteSet& data) {
    if (path.empty()) return 0;
    // Never through a link or a second name planted at the path (core/own_file.h).
    WinHandle file = createOwnFile(wideFromGbk(path).view(), 0).handle;
    if (!file) return 0;
    if (data.empty()) return 1;

    // One write of everything: the bytes are a view of the mapped package.
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(data.size());
    const bool complete = WriteFile(file.get(), data.data(), size, &written, nullptr) && written == size;
    const DWORD error = complete ? ERROR_SUCCESS : (GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_DISK_FULL);
    file.reset();
    if (complete) return 1;
    // A part of an archive (a full disk) is of no use to anyone.
    deleteFile(path);
    SetLastError(error);  // the write's reason, for the caller's log
    return 0;
}

void deleteFile(const GbkText& path) { DeleteFileW(wideFromGbk(path).c_str()); }

}  // namespace onesetup
