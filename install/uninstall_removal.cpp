#include "install/uninstall_removal.h"

#include <windows.h>

#include <algorithm>

#include "core/mapped_file.h"
#include "core/system_text.h"
#include "install/default_folder.h"
#include "install/processes.h"
#include "install/registry.h"
#include "install/shortcut_launch.h"
#include "install/uninstall_entry.h"
#include "install/uninstall_record.h"

namespace onesetup {
namespace {

constexpr std::int32_t waitAfterEnding = 1000;  // ms: the ended processes let go of their files

bool sameText(const GbkText& a, const GbkText& b) {
    return a.size() == b.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), a.size(), b.c_str(), b.size()) == CSTR_EQUAL;
}

// A ".lnk" file directly in the desktop folder the list says it was made on.
bool isOwnDesktopShortcut(const GbkText& path, bool allUsersDesktop) {
    const GbkText desktop = desktopFolder(allUsersDesktop ? ShortcutPlace::AllUsers : ShortcutPlace::CurrentUser);
    if (desktop.empty() || !liesInsideFolder(path, desktop)) return false;
    const GbkText name = rightText(path, textLength(path) - textLength(desktop));
    return findText(name, "\\") < 1 && sameText(rightText(name, 4), ".lnk");
}

bool deletePath(const GbkText& path) {
    const WideText wide = wideFromGbk(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // already gone
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(wide.c_str()) != 0;
}

// The entry is removed only while it still leads to this folder's
// uninstaller: a later install elsewhere under the same name keeps its own.
bool removeEntry(const UninstallList& list) {
    const EntryRoot root = list.currentUser ? EntryRoot::CurrentUser : EntryRoot::LocalMachine;
    const std::int32_t rootNumber = list.currentUser ? 3 : 4;
    const std::optional<GbkText> command =
        readRegistryText(rootNumber, concatText({uninstallKeyPath(list.softwareName), "UninstallString"}));
    if (!command || command->empty()) return true;  // no entry left to remove
    const GbkText ours = concatText({"\"", list.installFolder, uninstallerFileName, "\""});
    if (!sameText(leftText(*command, textLength(ours)), ours)) return false;
    return deleteUninstallEntry(list.softwareName, root);
}

}  // namespace

std::optional<UninstallList> readUninstallList(const GbkText& installFolder) {
    const ByteSet bytes = mapFileReadOnly(concatText({installFolder, uninstallListFileName}));
    std::optional<UninstallList> list = parseUninstallList(GbkText::fromBytes(bytes.asStringView()));
    if (!list || !sameText(list->installFolder, installFolder)) return std::nullopt;
    return list;
}

RemovalResult removeInstalledItems(const UninstallList& list, std::uint32_t ownProcessId,
                                   const RemovalProgress& onProgress) {
    RemovalResult result;
    onProgress("正在结束相关进程。。。", 0);
    if (!list.killList.empty()) {
        endListedProcesses(list.killList, ownProcessId);
        Sleep(waitAfterEnding);
    }

    const std::size_t steps = list.files.size() + list.folders.size() + 1;
    std::size_t done = 0;
    auto step = [&](const GbkText& line) {
        ++done;
        onProgress(line, static_cast<std::int32_t>(done * 100 / steps));
    };
    const GbkText& folder = list.installFolder;
    for (const GbkText& file : list.files) {
        step(concatText({"正在删除：", file}));
        if (!liesInsideFolder(file, folder)) {
            ++result.refused;
            continue;
        }
        if (!deletePath(file)) ++result.filesLeft;
    }
    // Deepest first: a folder's own folders go before it. A folder that still
    // holds something (the user's files) stays.
    std::vector<GbkText> folders = list.folders;
    std::sort(folders.begin(), folders.end(), [](const GbkText& a, const GbkText& b) { return a.size() > b.size(); });
    for (const GbkText& created : folders) {
        step(concatText({"正在删除：", created}));
        if (!liesInsideFolder(created, folder)) {
            if (!sameText(created, folder)) ++result.refused;
            continue;  // the install folder itself goes last, with the uninstaller
        }
        RemoveDirectoryW(wideFromGbk(created).c_str());
    }

    step("正在删除快捷方式和卸载信息。。。");
    if (!list.shortcut.empty() && isOwnDesktopShortcut(list.shortcut, list.allUsersDesktop)) deletePath(list.shortcut);
    result.entryRemoved = removeEntry(list);
    deletePath(concatText({folder, uninstallListFileName}));
    onProgress("卸载完成。", 100);
    return result;
}

}  // namespace onesetup
