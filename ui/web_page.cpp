// navigateHyperlink: the shell's "open" verb on the address, or else the
// browser registered for ".htm" files started with the address.
#include "ui/web_page.h"

#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "core/handles.h"
#include "core/system_text.h"

namespace onesetup {
namespace {

// The default value of HKEY_CLASSES_ROOT\<path>, when it is a text GBK can hold.
std::optional<GbkText> classesDefaultValue(const GbkText& path) {
    RegistryKey k;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, wideFromGbk(path).c_str(), 0, KEY_QUERY_VALUE, k.receive()) != ERROR_SUCCESS) {
        k.release();  // what a failed open leaves there is no key
        return std::nullopt;
    }
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    std::vector<wchar_t> value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(k.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // Stops at the terminating zero.
    return gbkTextFromWide(std::wstring_view(value.data(), size / sizeof(wchar_t)));
}

// Starts the command line as WinExec did: shown, and waited for until it is
// ready for input (at most 30 seconds).
bool startCommandLine(const GbkText& commandLine) {
    WideText line = wideFromGbk(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    WaitForInputIdle(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool openWithHtmlBrowser(const GbkText& address) {
    const std::optional<GbkText> fileClass = classesDefaultValue(".htm");
    if (!fileClass) return false;
    const std::optional<GbkText> command = classesDefaultValue(concatText({*fileClass, "\\shell\\open\\command"}));
    if (!command) return false;
    return startCommandLine(fallbackCommandLine(*command, address));
}

}  // namespace

bool navigateHyperlink(const GbkText& address) {
    if (address.empty()) return false;
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", wideFromGbk(address).c_str(), nullptr, nullptr, SW_SHOW);
    if (reinterpret_cast<INT_PTR>(result) > 32) return true;
    return openWithHtmlBrowser(address);
}

}  // namespace onesetup
