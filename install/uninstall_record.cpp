#include "install/uninstall_record.h"

#include <windows.h>

#include <algorithm>

#include "archive/archive_sizes.h"
#include "archive/entry_names.h"
#include "archive/extraction_paths.h"
#include "archive/zip_metadata.h"
#include "archive/solid_archive_file.h"
#include "archive/zip_reader.h"
#include "core/certificate_table.h"
#include "core/executable_name.h"
#include "core/mapped_file.h"
#include "core/package.h"
#include "core/path_compare.h"
#include "core/system_text.h"
#include "core/uninstall_info.h"
#include "core/uninstall_list.h"
#include "install/canonical_folder.h"
#include "install/default_folder.h"
#include "install/failure_text.h"
#include "install/install_sequence.h"
#include "install/run_after_command.h"
#include "install/shortcut_launch.h"
#include "install/uninstall_entry.h"

namespace onesetup {

const char* const uninstallerFileName = "uninst.exe";
const char* const uninstallListFileName = "uninst.lst";

namespace {

bool contains(const std::vector<GbkText>& items, const GbkText& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Every folder of path below base that does not exist yet, outermost first,
// each with its trailing backslash. A trail byte 0x5C is no backslash.
void noteMissingFolders(const GbkText& path, const GbkText& base, std::vector<GbkText>& folders) {
    const std::string& bytes = path.str();
    for (std::size_t i = static_cast<std::size_t>(base.size()); i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (isGbkLeadByte(c)) {
            ++i;
            continue;
        }
        if (c != '\\') continue;
        const GbkText folder = GbkText::fromBytes(bytes.substr(0, i + 1));
        if (!contains(folders, folder) && !somethingExistsAt(folder)) folders.push_back(folder);
    }
}

std::uint64_t sizeOnDisk(const GbkText& file) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wideFromGbk(file).c_str(), GetFileExInfoStandard, &data)) return 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The installed files (made or replaced by the install) and the uninstaller, in KiB rounded up.
std::uint32_t sizeInKiB(const UninstallList& list, const GbkText& uninstaller) {
    std::uint64_t total = sizeOnDisk(uninstaller);
    for (const std::vector<GbkText>* files : {&list.files, &list.kept})
        for (const GbkText& file : *files) total += sizeOnDisk(file);
    const std::uint64_t kib = (total + 1023) / 1024;
    return kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kib);
}

// The stub's own image with the uninstaller's block in place of the package
// and, when the package carries one, the certificate table signed for it:
// then uninst.exe is byte for byte the file the publisher signed.
ByteSet uninstallerImage(const ByteSet& signature) {
    const std::optional<GbkText> own = executablePath();
    if (!own) return ByteSet();
    ByteSet image = buildUninstallerImage(mapFileReadOnly(*own));
    if (!signature.empty() && !image.empty()) image = withCertificateTable(image, signature);
    return image;
}

GbkText readTextFile(const GbkText& path) {
    const ByteSet bytes = mapFileReadOnly(path);
    return GbkText::fromBytes(bytes.asStringView());
}

// The paths as noted (each starts with the target folder as typed) with the
// target folder's canonical spelling in its place.
std::vector<GbkText> respelled(const std::vector<GbkText>& paths, const GbkText& typed, const GbkText& canonical) {
    std::vector<GbkText> result;
    for (const GbkText& path : paths) {
        const bool under = path.size() >= typed.size() && path.view().substr(0, typed.size()) == typed.view();
        result.push_back(under ? concatText({canonical, GbkText::fromBytes(path.view().substr(typed.size()))}) : path);
    }
    return result;
}

}  // namespace

std::uint64_t uninstallerBytes(const InstallSettings& settings, const InstallTarget& target) {
    const ByteSet& archive = settings.programArchive;
    std::uint64_t bytes = uninstallerImage(settings.uninstallerSignature).size() + 1024;  // the list's own lines
    // Each entry is one line of the list: its path and a key.
    if (const std::optional<std::vector<EntrySize>> entries = archiveEntrySizes(archive)) {
        for (const EntrySize& entry : *entries) bytes += target.unpackFolder().size() + entry.name.size() + 8;
    }
    return bytes;
}

GbkText installFolderOf(const GbkText& targetFolder, const GbkText& softwareName) {
    return concatText({targetFolder, softwareName, "\\"});
}

InstalledItems noteArchiveTargets(const GbkText& archivePath, const InstallTarget& installTarget) {
    const GbkText& targetFolder = installTarget.unpackFolder();
    InstalledItems items;
    for (const ArchiveEntry& entry : archiveFileEntries(archivePath)) {
        if (leavesDestination(entry.name)) continue;
        const GbkText target = installTarget.pathOf(slashesToBackslashes(entry.name));
        if (entry.attributes & attributeDirectory) {
            noteMissingFolders(ensureTrailingBackslash(target), targetFolder, items.folders);
            continue;
        }
        noteMissingFolders(target, targetFolder, items.folders);
        std::vector<GbkText>& list = somethingExistsAt(target) ? items.kept : items.files;
        if (!contains(list, target)) list.push_back(target);
    }
    return items;
}

UninstallerOutcome leaveUninstaller(InstallHost& host, const InstallSettings& settings, const InstallTarget& target,
                                    const InstalledItems& items, ShortcutPlace& shortcut,
                                    bool allUsersForMachineEntry) {
    const std::optional<UninstallInfo> info = parseUninstallInfo(settings.uninstallSection);
    if (!info) return UninstallerOutcome::Written;
    if (!host.addStatusLine("正在创建卸载程序。。。")) return UninstallerOutcome::WindowClosed;
    const GbkText typedFolder = target.softwareFolder(settings.softwareName);
    createFolderChain(typedFolder);
    // The list and the entry hold the one spelling the uninstaller compares
    // (the install sequence has refused a folder that has none).
    const GbkText& unpackFolder = target.unpackFolder();
    const GbkText canonicalUnpack = canonicalFolder(unpackFolder).value_or(unpackFolder);
    const GbkText folder = canonicalFolder(typedFolder).value_or(typedFolder);
    const GbkText uninstaller = concatText({folder, uninstallerFileName});
    const GbkText listPath = concatText({folder, uninstallListFileName});

    UninstallList list;
    list.softwareName = settings.softwareName;
    list.displayName = info->displayName;
    list.installFolder = folder;
    list.killList = settings.killList;
    list.folders = respelled(items.folders, unpackFolder, canonicalUnpack);
    list.files = respelled(items.files, unpackFolder, canonicalUnpack);
    list.kept = respelled(items.kept, unpackFolder, canonicalUnpack);
    // Installed again over an earlier install: its files stay on the list.
    // "app" after "App" is the same folder, so the same software.
    if (const std::optional<UninstallList> earlier = parseUninstallList(readTextFile(listPath))) {
        if (samePathText(earlier->softwareName, list.softwareName)) list = mergeUninstallLists(*earlier, list);
    }

    UninstallEntryValues values;
    values.displayName = info->displayName;
    values.displayVersion = info->version;
    values.publisher = info->publisher;
    values.urlInfoAbout = info->url;
    const InstallTarget::Split command = target.split(settings.runAfterCommand);
    const std::optional<ProgramLaunch> program = resolveRunAfterCommand(command.base, command.rest);
    values.displayIcon = program ? program->program : uninstaller;
    values.installLocation = folder;
    values.uninstaller = uninstaller;

    const ByteSet image = uninstallerImage(settings.uninstallerSignature);
    const bool written = !image.empty() && writeFileBytes(uninstaller, image) == 1;
    if (!written) host.logDetail(failureLine("无法写入卸载程序", uninstaller, GetLastError()));
    std::optional<EntryRoot> root;
    if (written) {
        // Measured now: every file is in place, the uninstaller too.
        values.estimatedSizeKiB = sizeInKiB(list, uninstaller);
        root = writeUninstallEntry(settings.softwareName, values);
        if (!root) host.logDetail(failureLine("无法写入卸载信息", uninstallKeyPath(settings.softwareName), GetLastError()));
        list.currentUser = root == EntryRoot::CurrentUser;
        const GbkText key = uninstallKeyPath(settings.softwareName);  // ends with a backslash
        host.logDetail(concatText({"卸载信息：", root == EntryRoot::CurrentUser ? "HKCU\\" : "HKLM\\",
                                   leftText(key, textLength(key) - 1), "（64 位视图）"}));
    }
    if (allUsersForMachineEntry && root == EntryRoot::LocalMachine && shortcut == ShortcutPlace::CurrentUser)
        shortcut = ShortcutPlace::AllUsers;
    list.shortcut = shortcutLinkPath(shortcut, settings);
    list.allUsersDesktop = shortcut == ShortcutPlace::AllUsers;
    const bool listWritten = written && writeFileBytes(listPath, textToBytes(formatUninstallList(list))) == 1;
    if (written && !listWritten) host.logDetail(failureLine("无法写入卸载清单", listPath, GetLastError()));
    if (!listWritten) {
        // No entry may lead to an uninstaller that is not there, or to one without its list.
        deleteFile(uninstaller);
        if (root) deleteUninstallEntry(settings.softwareName, *root);
        if (!host.addStatusLine("创建卸载程序失败！软件已经安装，但无法从这里卸载。")) return UninstallerOutcome::WindowClosed;
        if (host.showsAdvice() && !host.addStatusLine("可能没有相应系统权限！请尝试 [以管理员身份运行] 安装。"))
            return UninstallerOutcome::WindowClosed;
        return UninstallerOutcome::NotWritten;
    }
    if (!root) {
        if (!host.addStatusLine("写入卸载信息失败！软件已经安装，但不会出现在系统的 [程序和功能] 中。"))
            return UninstallerOutcome::WindowClosed;
        if (!host.addStatusLine(concatText({"可以运行 ", uninstaller, " 卸载。"}))) return UninstallerOutcome::WindowClosed;
        return UninstallerOutcome::NotWritten;
    }
    return UninstallerOutcome::Written;
}

}  // namespace onesetup
