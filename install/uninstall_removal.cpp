#include "install/uninstall_removal.h"

#include <windows.h>

#include <algorithm>

#include "core/mapped_file.h"
#include "core/own_file.h"
#include "core/path_compare.h"
#include "core/system_text.h"
#include "install/canonical_folder.h"
#include "install/checked_removal.h"
#include "install/default_folder.h"
#include "install/processes.h"
#include "install/registry.h"
#include "install/shortcut_launch.h"
#include "install/uninstall_entry.h"
#include "install/uninstall_record.h"

namespace onesetup {
namespace {

constexpr std::int32_t waitAfterEnding = 1000;  // ms: the ended processes let go of their files

// A ".lnk" file directly in the desktop folder the list says it was made on.
bool isOwnDesktopShortcut(const GbkText& path, bool allUsersDesktop) {
    const GbkText desktop = desktopFolder(allUsersDesktop ? ShortcutPlace::AllUsers : ShortcutPlace::CurrentUser);
    if (desktop.empty() || !liesInsideFolder(path, desktop)) return false;
    const GbkText name = rightText(path, textLength(path) - textLength(desktop));
    return findText(name, "\\") < 1 && samePathText(rightText(name, 4), ".lnk");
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
    if (!startsWithIgnoringCase(wideFromGbk(*command).view(), wideFromGbk(ours).view())) return false;
    return deleteUninstallEntry(list.softwareName, root);
}

}  // namespace

const char* leftReasonText(LeftReason reason) {
    switch (reason) {
        case LeftReason::InUse: return "正在使用，无法删除";
        case LeftReason::Link: return "是一个链接或经过链接，为安全起见没有删除";
        case LeftReason::OutsideFolder: return "不在安装文件夹内，没有删除";
    }
    return "";
}

std::optional<UninstallList> readUninstallList(const GbkText& installFolder) {
    const ByteSet bytes = mapFileReadOnly(concatText({installFolder, uninstallListFileName}));
    std::optional<UninstallList> list = parseUninstallList(GbkText::fromBytes(bytes.asStringView()));
    // The list is this folder's when both name the folder in its one canonical spelling.
    const std::optional<GbkText> canonical = canonicalFolder(installFolder);
    if (!list || !canonical || !samePathText(list->installFolder, *canonical)) return std::nullopt;
    return list;
}

bool installFolderIsExact(const GbkText& installFolder) { return static_cast<bool>(openExactFolder(installFolder)); }

RemovalResult removeInstalledItems(const UninstallList& list, std::uint32_t ownProcessId,
                                   const RemovalProgress& onProgress) {
    RemovalResult result;
    // Held to the end: the folder cannot be renamed or swapped for a link meanwhile.
    const WinHandle folderHandle = openExactFolder(list.installFolder);
    if (!folderHandle) {
        result.folderRefused = true;
        return result;
    }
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
    // What is left, to be removed by a later run: the items inside the folder.
    UninstallList rest = list;
    rest.files.clear();
    rest.folders.clear();
    for (const GbkText& file : list.files) {
        step(concatText({"正在删除：", file}));
        if (!liesInsideFolder(file, folder)) {
            result.left.push_back({file, LeftReason::OutsideFolder});
            continue;
        }
        const Removal removal = removeCheckedFile(file);
        if (removal == Removal::Left || removal == Removal::NotOurs) {
            result.left.push_back({file, removal == Removal::Left ? LeftReason::InUse : LeftReason::Link});
            rest.files.push_back(file);
        }
    }
    // Deepest first: a folder's own folders go before it. A folder that still
    // holds something (the user's files) stays.
    std::vector<GbkText> folders = list.folders;
    std::sort(folders.begin(), folders.end(), [](const GbkText& a, const GbkText& b) { return a.size() > b.size(); });
    for (const GbkText& created : folders) {
        step(concatText({"正在删除：", created}));
        if (!liesInsideFolder(created, folder)) {
            if (!samePathText(created, folder)) result.left.push_back({created, LeftReason::OutsideFolder});
            else rest.folders.push_back(created);
            continue;  // the install folder itself goes last, with the uninstaller
        }
        const Removal removal = removeCheckedFolder(created);
        if (removal == Removal::NotOurs) result.left.push_back({created, LeftReason::Link});
        if (removal == Removal::NotOurs || removal == Removal::Left) rest.folders.push_back(created);
    }
    // Outermost first again, as an install notes them.
    std::reverse(rest.folders.begin(), rest.folders.end());

    step("正在删除快捷方式和卸载信息。。。");
    if (!list.shortcut.empty() && isOwnDesktopShortcut(list.shortcut, list.allUsersDesktop))
        removeCheckedFile(list.shortcut);
    const GbkText listPath = concatText({folder, uninstallListFileName});
    const bool somethingLeftInside = std::any_of(result.left.begin(), result.left.end(), [](const LeftItem& item) {
        return item.reason != LeftReason::OutsideFolder;
    });
    if (somethingLeftInside) {
        // Something the install made is still there: the entry and the list
        // stay, naming only what is left, so the uninstaller can be run again.
        rest.shortcut = GbkText();
        const GbkText text = formatUninstallList(rest);
        OwnFile file = createOwnFile(wideFromGbk(listPath).view(), 0);
        DWORD written = 0;
        if (file.handle)
            WriteFile(file.handle.get(), text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
        onProgress("卸载未完成。", 100);
        return result;
    }
    result.entryRemoved = removeEntry(list);
    removeCheckedFile(listPath);
    onProgress("卸载完成。", 100);
    return result;
}

}  // namespace onesetup
