// navigateHyperlink: the shell's "open" verb on the address, or else the
// browser registered for ".htm" files started with the address.
#include "ui/web_page.h"

#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>

namespace onesetup {
namespace {

struct RegistryKey {
    HKEY key = nullptr;
    ~RegistryKey() {
        if (key) RegCloseKey(key);
    }
};

// The default value of HKEY_CLASSES_ROOT\<path>, when it is a text.
std::optional<GbkText> classesDefaultValue(const GbkText& path) {
    RegistryKey k;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &k.key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(k.key, nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    std::string value(size, '\0');
    if (RegQueryValueExA(k.key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(&value[0]), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return GbkText::fromBytes(value.data(), size);  // stops at the terminating zero
}

bool openWithHtmlBrowser(const GbkText& address) {
    const std::optional<GbkText> fileClass = classesDefaultValue(".htm");
    if (!fileClass) return false;
    const std::optional<GbkText> command = classesDefaultValue(concatText({*fileClass, "\\shell\\open\\command"}));
    if (!command) return false;
    const GbkText commandLine = fallbackCommandLine(*command, address);
    return WinExec(commandLine.c_str(), SW_SHOW) > 32;
}

}  // namespace

bool navigateHyperlink(const GbkText& address) {
    if (address.empty()) return false;
    const HINSTANCE result = ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOW);
    if (reinterpret_cast<INT_PTR>(result) > 32) return true;
    return openWithHtmlBrowser(address);
}

}  // namespace onesetup
