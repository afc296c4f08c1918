#include "install/uninstall_record.h"

#include <windows.h>

#include <algorithm>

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

std::uint32_t sizeInKiB(const std::vector<GbkText>& files) {
    std::uint64_t total = 0;
    for (const GbkText& file : files) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExW(wideFromGbk(file).c_str(), GetFileExInfoStandard, &data))
            total += (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return static_cast<std::uint32_t>((total + 1023) / 1024);
}

// The stub's own image with the uninstaller's block in place of the package
// and, when the package carries one, the certificate table signed for it:
// then uninst.exe is byte for byte the file the publisher signed.
bool writeUninstaller(const GbkText& path, const ByteSet& signature) {
    const std::optional<GbkText> own = executablePath();
    if (!own) return false;
    ByteSet image = buildUninstallerImage(mapFileReadOnly(*own));
    if (!signature.empty() && !image.empty()) image = withCertificateTable(image, signature);
    return !image.empty() && writeFileBytes(path, image) == 1;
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

bool leaveUninstaller(InstallHost& host, const InstallSettings& settings, const InstallTarget& target,
                      const InstalledItems& items, ShortcutPlace& shortcut, bool allUsersForMachineEntry) {
    const std::optional<UninstallInfo> info = parseUninstallInfo(settings.uninstallSection);
    if (!info) return true;
    if (!host.addStatusLine("正在创建卸载程序。。。")) return false;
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
    values.estimatedSizeKiB = sizeInKiB(list.files);

    const bool written = writeUninstaller(uninstaller, settings.uninstallerSignature);
    std::optional<EntryRoot> root;
    if (written) {
        root = writeUninstallEntry(settings.softwareName, values);
        list.currentUser = root == EntryRoot::CurrentUser;
        const GbkText key = uninstallKeyPath(settings.softwareName);  // ends with a backslash
        host.logDetail(concatText({"卸载信息：", root == EntryRoot::CurrentUser ? "HKCU\\" : "HKLM\\",
                                   leftText(key, textLength(key) - 1), "（64 位视图）"}));
    }
    if (allUsersForMachineEntry && root == EntryRoot::LocalMachine && shortcut == ShortcutPlace::CurrentUser)
        shortcut = ShortcutPlace::AllUsers;
    list.shortcut = shortcutLinkPath(shortcut, settings);
    list.allUsersDesktop = shortcut == ShortcutPlace::AllUsers;
    if (!written || writeFileBytes(listPath, textToBytes(formatUninstallList(list))) != 1) {
        deleteFile(uninstaller);
        if (root) deleteUninstallEntry(settings.softwareName, *root);
        if (!host.addStatusLine("创建卸载程序失败！软件已经安装，但无法从这里卸载。")) return false;
        return host.addStatusLine("可能没有相应系统权限！请尝试 [以管理员身份运行] 安装。");
    }
    if (!root) {
        if (!host.addStatusLine("写入卸载信息失败！软件已经安装，但不会出现在系统的 [程序和功能] 中。")) return false;
        return host.addStatusLine(concatText({"可以运行 ", uninstaller, " 卸载。"}));
    }
    return true;
}

}  // namespace onesetup
