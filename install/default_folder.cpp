/*
 * Works out where an install goes. The path box proposes an earlier install's folder, taken from
 * its uninstall command in the registry and checked on disk, or else a Program Files folder. An
 * install given no folder reuses a recorded folder only when that folder holds this installer's
 * uninstall list. Each call looks at the registry and disk afresh and caches nothing.
 */
#include "install/default_folder.h"

#include "archive/extraction_paths.h"
#include "install/registry.h"
#include "install/uninstall_record.h"

#include <utility>

#include "core/path_compare.h"
#include "core/system_text.h"
#include "core/uninstall_info.h"

namespace onesetup {
namespace {

constexpr std::int32_t currentUser = 3;
constexpr std::int32_t localMachine = 4;

// C:\Program Files (x86) wins over C:\Program Files; "C:\" when neither exists.
GbkText baseFolder() {
    GbkText base;
    if (pathExists("C:\\Program Files") == 1) base = "C:\\Program Files";
    if (pathExists("C:\\Program Files (x86)") == 1) base = "C:\\Program Files (x86)";
    if (base.empty()) base = "C:\\";
    return base;
}

}  // namespace

DefaultFolder resolveDefaultTargetFolder(const GbkText& name) {
    const GbkText base = baseFolder();
    auto internalError = [] { return DefaultFolder{GbkText(), unknownRootKeyMessage(localMachine)}; };

    // An install that could not write below HKLM wrote its entry below HKCU.
    for (const std::int32_t root : {localMachine, currentUser}) {
        // Only the first root holding the entry decides. When HKLM has it, HKCU is never read, and
        // a vanished folder falls back to base. A failed lookup ends the search with the error and
        // no folder.
        const std::optional<std::int32_t> installed = registryEntryExists(root, uninstallKeyPath(name));
        if (!installed) return internalError();
        if (*installed != 1) continue;
        const std::optional<GbkText> command =
            readRegistryText(root, concatText({uninstallKeyPath(name), "UninstallString"}));
        if (!command) return internalError();
        const GbkText folder = folderOfUninstallCommand(*command, name);
        // The earlier install's files lay in folder\name, so that subfolder must still exist.
        if (pathExists(concatText({folder, name})) == 1) return {folder, std::nullopt};
        return {base, std::nullopt};
    }
    return {base, std::nullopt};
}

std::optional<InstallTarget> recordedTarget(const InstallSettings& settings, const GbkText& recordedFolder) {
    // Only a folder that an install of ours made, with its list: an entry of
    // the same name from elsewhere never sends the files into its folder.
    if (recordedFolder.empty() || !somethingExistsAt(concatText({recordedFolder, uninstallListFileName})))
        return std::nullopt;
    const std::optional<GbkText> top = singleTopFolder(settings.programArchive);
    if (!top) return std::nullopt;
    return InstallTarget::programFolderFor(*top, recordedFolder);
}

namespace {

// "C:\A\Name\" -> ("C:\A\", "Name").
std::pair<GbkText, GbkText> splitLastStep(const GbkText& folder) {
    const GbkText withoutSlash = rightText(folder, 1) == "\\" ? leftText(folder, textLength(folder) - 1) : folder;
    const std::int32_t slash = findTextReverse(withoutSlash, "\\");
    // With no backslash, or only a leading one, there is no parent, so pathBoxFolderFor keeps the
    // whole folder.
    if (slash < 1) return {GbkText(), withoutSlash};
    return {leftText(withoutSlash, slash), rightText(withoutSlash, textLength(withoutSlash) - slash)};
}

}  // namespace

GbkText pathBoxFolderFor(const GbkText& recordedFolder, const GbkText& softwareName) {
    const auto [parent, last] = splitLastStep(recordedFolder);
    // Example: "C:\A\Name" with softwareName "Name" gives "C:\A\"; "C:\A\Other" gives
    // "C:\A\Other\".
    if (!parent.empty() && samePathText(last, softwareName)) return parent;
    return rightText(recordedFolder, 1) == "\\" ? recordedFolder : concatText({recordedFolder, "\\"});
}

InstallTarget windowTargetFor(const GbkText& boxFolder, const InstallSettings& settings,
                              const std::optional<GbkText>& recordedFolder) {
    // A recorded folder named after the software is reached by installing below its parent. So
    // only one with another name is installed into directly, and only while it holds the list.
    if (recordedFolder && samePathText(boxFolder, *recordedFolder) &&
        !samePathText(splitLastStep(*recordedFolder).second, settings.softwareName)) {
        if (std::optional<InstallTarget> target = recordedTarget(settings, *recordedFolder)) return *target;
    }
    return InstallTarget(boxFolder);
}

GbkText folderOfUninstallCommand(const GbkText& command, const GbkText& name) {
    GbkText program = command;
    if (leftText(command, 1) == "\"") {
        const std::int32_t closing = findText(command, "\"", 2);
        program = closing < 1 ? midText(command, 2, textLength(command) - 1) : midText(command, 2, closing - 2);
    }
    // The "===" prefix gives textBetween a start marker at the very beginning, so the result is
    // everything before the first "\name": C:\A B here.
    GbkText folder = textBetween(concatText({"===", program}), "===", concatText({"\\", name}));
    if (rightText(folder, 1) != "\\") folder = concatText({folder, "\\"});
    return folder;
}

GbkText uninstallKeyPath(const GbkText& name) { return concatText({uninstallEntryKeys, name, "\\"}); }

std::int32_t pathExists(const GbkText& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wideFromGbk(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    return 1;
}

}  // namespace onesetup
