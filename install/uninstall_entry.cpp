#include "install/uninstall_entry.h"

#include <windows.h>

#include "core/handles.h"
#include "core/system_text.h"
#include "install/default_folder.h"

namespace onesetup {
namespace {

// The key's path without the trailing backslash, which creating and deleting
// a key do not take everywhere.
WideText entryKeyPath(const GbkText& softwareName) {
    const GbkText path = uninstallKeyPath(softwareName);
    return wideFromGbk(leftText(path, textLength(path) - 1));
}

HKEY rootKey(EntryRoot root) { return root == EntryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

bool setText(HKEY key, const wchar_t* name, const GbkText& value) {
    const WideText wide = wideFromGbk(value);
    const DWORD bytes = static_cast<DWORD>((wcslen(wide.c_str()) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()), bytes) == ERROR_SUCCESS;
}

bool setNumber(HKEY key, const wchar_t* name, std::uint32_t value) {
    const DWORD number = value;
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) ==
           ERROR_SUCCESS;
}

bool writeValues(HKEY key, const UninstallEntryValues& v) {
    const GbkText quoted = concatText({"\"", v.uninstaller, "\""});
    bool written = setText(key, L"DisplayName", v.displayName) && setText(key, L"DisplayIcon", v.displayIcon) &&
                   setText(key, L"InstallLocation", v.installLocation) && setText(key, L"UninstallString", quoted) &&
                   setText(key, L"QuietUninstallString", concatText({quoted, " /S"})) &&
                   setNumber(key, L"EstimatedSize", v.estimatedSizeKiB) && setNumber(key, L"NoModify", 1) &&
                   setNumber(key, L"NoRepair", 1);
    if (!v.displayVersion.empty()) written = written && setText(key, L"DisplayVersion", v.displayVersion);
    if (!v.publisher.empty()) written = written && setText(key, L"Publisher", v.publisher);
    if (!v.urlInfoAbout.empty()) written = written && setText(key, L"URLInfoAbout", v.urlInfoAbout);
    return written;
}

}  // namespace

std::optional<EntryRoot> writeUninstallEntry(const GbkText& softwareName, const UninstallEntryValues& values) {
    const WideText path = entryKeyPath(softwareName);
    for (const EntryRoot root : {EntryRoot::LocalMachine, EntryRoot::CurrentUser}) {
        RegistryKey key;
        if (RegCreateKeyExW(rootKey(root), path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                            key.receive(), nullptr) != ERROR_SUCCESS) {
            key.release();
            continue;
        }
        if (writeValues(key.get(), values)) return root;
        // Half an entry is worse than none.
        key.reset();
        deleteUninstallEntry(softwareName, root);
    }
    return std::nullopt;
}

bool deleteUninstallEntry(const GbkText& softwareName, EntryRoot root) {
    const WideText path = entryKeyPath(softwareName);
    const LONG result = RegDeleteKeyExW(rootKey(root), path.c_str(), KEY_WOW64_64KEY, 0);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

}  // namespace onesetup
