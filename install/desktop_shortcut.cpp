#include "install/desktop_shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "core/handles.h"
#include "core/own_file.h"
#include "core/system_text.h"
#include "install/failure_text.h"

namespace onesetup {
namespace {

// The field at a 0-based index, or the fallback when it is missing or empty.
GbkText fieldOr(const TextList& fields, std::size_t index, const GbkText& fallback) {
    if (index < fields.size() && !fields[index].empty()) return fields[index];
    return fallback;
}

// The COM identifiers a shortcut takes, written out here: the system's uuid
// library would bring thousands of others into the installer with them.
const CLSID shellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID shellLinkInterface = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID persistStreamInterface = {0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The releases of an HGLOBAL's lock, for the bytes of a memory stream.
class GlobalBytes {
public:
    explicit GlobalBytes(HGLOBAL memory) : memory_(memory), bytes_(memory ? GlobalLock(memory) : nullptr) {}
    ~GlobalBytes() {
        if (bytes_) GlobalUnlock(memory_);
    }
    GlobalBytes(const GlobalBytes&) = delete;
    GlobalBytes& operator=(const GlobalBytes&) = delete;
    const void* get() const { return bytes_; }

private:
    HGLOBAL memory_;
    void* bytes_;
};

ShortcutSaved notSaved(const GbkText& path, DWORD error) {
    return ShortcutSaved{false, failureLine("无法创建桌面快捷方式", path, error)};
}

// A COM failure as the system's error code where it carries one.
ShortcutSaved notSaved(const GbkText& path, HRESULT result) {
    return notSaved(path, HRESULT_FACILITY(result) == FACILITY_WIN32 ? static_cast<DWORD>(HRESULT_CODE(result))
                                                                       : static_cast<DWORD>(result));
}

}  // namespace

ShortcutParts shortcutParts(const GbkText& shortcutSpec, const GbkText& softwareName) {
    const TextList fields = splitText(shortcutSpec, "|");
    ShortcutParts parts;
    parts.target = fieldOr(fields, 0, concatText({softwareName, "\\", softwareName, ".exe"}));
    parts.linkName = fieldOr(fields, 1, softwareName);
    parts.description = fieldOr(fields, 2, concatText({softwareName, " - 桌面快捷图标"}));
    return parts;
}

GbkText shortcutLinkPath(ShortcutPlace place, const InstallSettings& settings) {
    if (place == ShortcutPlace::None) return GbkText();
    const GbkText desktop = desktopFolder(place);
    if (desktop.empty()) return GbkText();
    return concatText({desktop, shortcutParts(settings.shortcutSpec, settings.softwareName).linkName, ".lnk"});
}

GbkText desktopFolder(ShortcutPlace place) {
    wchar_t buffer[MAX_PATH] = {};
    const int which = place == ShortcutPlace::AllUsers ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY;
    if (!SHGetSpecialFolderPathW(nullptr, buffer, which, FALSE)) return GbkText();
    // A desktop GBK cannot name gets no shortcut rather than one somewhere else.
    GbkText folder = gbkTextFromWide(buffer).value_or(GbkText());
    if (!folder.empty() && rightText(folder, 1) != "\\") folder = concatText({folder, "\\"});
    return folder;
}

ShortcutSaved createShortcut(const GbkText& linkPath, const GbkText& target, const GbkText& description) {
    GbkText path = linkPath;
    if (findText(path, ".") < 1) path = concatText({path, ".lnk"});
    ComPtr<IShellLinkW> link;
    HRESULT result = CoCreateInstance(shellLinkClass, nullptr, CLSCTX_INPROC_SERVER, shellLinkInterface, link.out());
    if (FAILED(result)) return notSaved(path, result);
    ComPtr<IPersistStream> persist;
    result = link->QueryInterface(persistStreamInterface, persist.out());
    if (FAILED(result)) return notSaved(path, result);

    link->SetPath(wideFromGbk(target).c_str());
    link->SetShowCmd(SW_SHOW);
    link->SetDescription(wideFromGbk(description).c_str());

    // The link's bytes are made in memory: the shell's own saving to a file
    // opens the path as it is, following whatever was planted there.
    ComPtr<IStream> stream;
    result = CreateStreamOnHGlobal(nullptr, TRUE, stream.receive());
    if (SUCCEEDED(result)) result = persist->Save(stream.get(), TRUE);
    STATSTG stat{};
    if (SUCCEEDED(result)) result = stream->Stat(&stat, STATFLAG_NONAME);
    HGLOBAL memory = nullptr;
    if (SUCCEEDED(result)) result = GetHGlobalFromStream(stream.get(), &memory);
    if (FAILED(result)) return notSaved(path, result);
    const GlobalBytes bytes(memory);
    const DWORD size = static_cast<DWORD>(stat.cbSize.QuadPart);
    if (!bytes.get() || stat.cbSize.QuadPart > GlobalSize(memory)) return notSaved(path, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));

    const WideText widePath = wideFromGbk(path);
    OwnFile file = createOwnFile(widePath.view(), 0);
    if (file.refusal == OwnFileRefusal::Failed) return notSaved(path, file.error);
    if (file.refusal != OwnFileRefusal::None) return ShortcutSaved{false, ownFileRefusalText(path, file)};
    DWORD written = 0;
    if (!WriteFile(file.handle.get(), bytes.get(), size, &written, nullptr) || written != size) {
        const DWORD error = GetLastError() != ERROR_SUCCESS ? GetLastError() : static_cast<DWORD>(ERROR_DISK_FULL);
        // A link cut short opens nothing: none rather than a broken one.
        FILE_END_OF_FILE_INFO end{};
        SetFileInformationByHandle(file.handle.get(), FileEndOfFileInfo, &end, sizeof end);
        file.handle.reset();
        DeleteFileW(widePath.c_str());
        return notSaved(path, error);
    }
    file.handle.reset();
    // What saving to the file would have told the shell: the desktop shows it at once.
    SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, widePath.c_str(), nullptr);
    return ShortcutSaved{true, GbkText()};
}

}  // namespace onesetup
