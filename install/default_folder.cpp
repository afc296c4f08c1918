#include "install/default_folder.h"

#include "install/registry.h"
#include "core/system_text.h"

namespace onesetup {
namespace {

constexpr std::int32_t localMachine = 4;
const char* const uninstallKeys = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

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

    const std::optional<std::int32_t> installed =
        registryEntryExists(localMachine, concatText({uninstallKeys, name, "\\"}));
    if (!installed) return internalError();
    if (*installed != 1) return {base, std::nullopt};
    const std::optional<GbkText> command =
        readRegistryText(localMachine, concatText({uninstallKeys, name, "\\UninstallString"}));
    if (!command) return internalError();

    // The part of the uninstall command before the first "\<name>" (case-sensitive).
    GbkText folder = textBetween(concatText({"===", *command}), "===", concatText({"\\", name}));
    if (rightText(folder, 1) != "\\") folder = concatText({folder, "\\"});
    if (pathExists(concatText({folder, name})) == 1) return {folder, std::nullopt};
    return {base, std::nullopt};
}

std::int32_t pathExists(const GbkText& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wideFromGbk(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    return 1;
}

}  // namespace onesetup
