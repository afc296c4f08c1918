/*
 * Writes, reads and deletes the software's key under the Uninstall path in the 64-bit registry
 * view, trying HKLM before HKCU each time. GBK text becomes UTF-16 for each value and is turned
 * back when read. writeUninstallEntry deletes a partly written key before it tries the next root.
 * readUninstallEntry falls back from InstallLocation to the folder of UninstallString's program.
 */
#include "install/uninstall_entry.h"

#include <windows.h>

#include <cwchar>
#include <string>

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

// A registry call's result; a failure's code is left as the last error, for the log.
bool succeeded(LONG result) {
    if (result != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(result));
    return result == ERROR_SUCCESS;
}

bool setText(HKEY key, const wchar_t* name, const GbkText& value) {
    const WideText wide = wideFromGbk(value);
    // The size stops at the first null and counts the terminator, as REG_SZ expects: "AB" gives (2
    // + 1) * 2 = 6 bytes.
    const DWORD bytes = static_cast<DWORD>((wcslen(wide.c_str()) + 1) * sizeof(wchar_t));
    return succeeded(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()), bytes));
}

bool setNumber(HKEY key, const wchar_t* name, std::uint32_t value) {
    const DWORD number = value;
    return succeeded(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number));
}

bool writeValues(HKEY key, const UninstallEntryValues& v) {
    const GbkText quoted = concatText({"\"", v.uninstaller, "\""});
    // The && chain stops at the first failed write, so that write's code stays the last error and
    // no later value is written.
    bool written = setText(key, L"DisplayName", v.displayName) && setText(key, L"DisplayIcon", v.displayIcon) &&
                   setText(key, L"InstallLocation", v.installLocation) && setText(key, L"UninstallString", quoted) &&
                   setText(key, L"QuietUninstallString", concatText({quoted, " /S"})) &&
                   setNumber(key, L"EstimatedSize", v.estimatedSizeKiB) && setNumber(key, L"NoModify", 1) &&
                   setNumber(key, L"NoRepair", 1);
    // An optional value is skipped while it is empty, and also once an earlier write has failed.
    if (!v.displayVersion.empty()) written = written && setText(key, L"DisplayVersion", v.displayVersion);
    if (!v.publisher.empty()) written = written && setText(key, L"Publisher", v.publisher);
    if (!v.urlInfoAbout.empty()) written = written && setText(key, L"URLInfoAbout", v.urlInfoAbout);
    return written;
}

// A text value of the key; nothing when it is missing, not text, or has
// characters GBK cannot hold.
std::optional<GbkText> readText(HKEY key, const wchar_t* name) {
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // One spare character beyond the reported size keeps a null at the end even when the stored
    // value has none; 6 bytes give 4 characters.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // Cuts the text at its first null, which drops the stored terminator and anything after it.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return gbkTextFromWide(text);
}

// The folder of the program an uninstall command starts ("C:\A B\uninst.exe" /S).
GbkText folderOfCommand(const GbkText& command) {
    GbkText program = command;
    if (leftText(command, 1) == "\"") {
        const std::int32_t closing = findText(command, "\"", 2);
        // Positions count from 1. For the quoted example the closing quote is at 19, so 17
        // characters from position 2 give the program's path. With no closing quote, everything
        // after the opening quote is taken.
        program = closing < 1 ? midText(command, 2, textLength(command) - 1) : midText(command, 2, closing - 2);
    }
    const std::int32_t slash = findTextReverse(program, "\\");
    return slash < 1 ? GbkText() : leftText(program, slash);
}

}  // namespace

std::optional<RecordedInstall> readUninstallEntry(const GbkText& softwareName) {
    const WideText path = entryKeyPath(softwareName);
    for (const EntryRoot root : {EntryRoot::LocalMachine, EntryRoot::CurrentUser}) {
        RegistryKey key;
        if (RegOpenKeyExW(rootKey(root), path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.receive()) !=
            ERROR_SUCCESS) {
            key.release();
            continue;
        }
        RecordedInstall recorded;
        recorded.folder = readText(key.get(), L"InstallLocation").value_or(GbkText());
        if (recorded.folder.empty()) recorded.folder = folderOfCommand(readText(key.get(), L"UninstallString").value_or(GbkText()));
        // If the HKLM key opens but yields no folder, the search ends here and HKCU is not tried.
        if (recorded.folder.empty()) return std::nullopt;
        if (rightText(recorded.folder, 1) != "\\") recorded.folder = concatText({recorded.folder, "\\"});
        recorded.version = readText(key.get(), L"DisplayVersion").value_or(GbkText());
        return recorded;
    }
    return std::nullopt;
}

std::optional<EntryRoot> writeUninstallEntry(const GbkText& softwareName, const UninstallEntryValues& values) {
    const WideText path = entryKeyPath(softwareName);
    for (const EntryRoot root : {EntryRoot::LocalMachine, EntryRoot::CurrentUser}) {
        RegistryKey key;
        // When the key cannot be created, for example without rights to HKLM, the loop moves on to
        // HKCU.
        if (!succeeded(RegCreateKeyExW(rootKey(root), path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                                       nullptr, key.receive(), nullptr))) {
            key.release();
            continue;
        }
        if (writeValues(key.get(), values)) return root;
        // Half an entry is worse than none.
        const DWORD error = GetLastError();
        key.reset();
        deleteUninstallEntry(softwareName, root);
        SetLastError(error);
    }
    return std::nullopt;
}

bool deleteUninstallEntry(const GbkText& softwareName, EntryRoot root) {
    const WideText path = entryKeyPath(softwareName);
    const LONG result = RegDeleteKeyExW(rootKey(root), path.c_str(), KEY_WOW64_64KEY, 0);
    // A key that is not there counts as removed, so a second delete still returns true.
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

}  // namespace onesetup
