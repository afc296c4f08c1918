#include "install/registry.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/system_text.h"
#include "core/handles.h"

namespace onesetup {
namespace {

// Access masks: KEY_READ on 32-bit Windows; on 64-bit Windows the 64-bit view
// (KEY_WOW64_64KEY), with KEY_READ | 1 to test and KEY_QUERY_VALUE to read.
constexpr REGSAM existsMask32 = 0x20019;
constexpr REGSAM existsMask64 = 0x20119;
constexpr REGSAM readMask32 = 0x20019;
constexpr REGSAM readMask64 = 0x101;

// The size in bytes of a value's data, or nothing when it cannot be queried.
std::optional<DWORD> valueSize(HKEY key, const GbkText& valueName) {
    DWORD size = 0;
    if (RegQueryValueExW(key, wideFromGbk(valueName).c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return size;
}

// A text value's UTF-16 data as GBK bytes, every zero kept where it was (the
// terminator, the separators of a list). Nothing when a character has no GBK
// form: a folder read from there must not become another folder.
ByteSet textDataAsGbk(const std::vector<std::uint8_t>& data) {
    std::vector<wchar_t> chars(data.size() / sizeof(wchar_t), L'\0');
    if (!chars.empty()) std::memcpy(chars.data(), data.data(), chars.size() * sizeof(wchar_t));
    const std::wstring_view wide(chars.data(), chars.size());
    std::string gbk;
    std::size_t start = 0;
    while (start <= wide.size()) {
        std::size_t zero = wide.find(L'\0', start);
        if (zero == std::wstring_view::npos) zero = wide.size();
        const std::optional<std::string> piece = gbkFromWide(wide.substr(start, zero - start));
        if (!piece) return ByteSet();
        gbk += *piece;
        if (zero < wide.size()) gbk += '\0';
        start = zero + 1;
    }
    return ByteSet::adopt(std::vector<std::uint8_t>(gbk.begin(), gbk.end()));
}

// Size query, then a second query into a zero-filled buffer of that size
// (whose outcome does not matter: the length is the first query's). Texts are
// read in UTF-16 and handed on in GBK.
ByteSet queryValueBytes(HKEY key, const GbkText& valueName) {
    const WideText name = wideFromGbk(valueName);
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return ByteSet();
    std::vector<std::uint8_t> bytes(size, 0);
    DWORD secondSize = size;
    RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.empty() ? nullptr : bytes.data(), &secondSize);
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) return textDataAsGbk(bytes);
    return ByteSet::adopt(std::move(bytes));
}

// The key at keyPath below root, opened with the access mask; empty when it cannot be opened.
RegistryKey openKey(HKEY root, const GbkText& keyPath, REGSAM access) {
    RegistryKey key;
    // What a failed open leaves in the handle is no key: forgotten, not closed.
    if (RegOpenKeyExW(root, wideFromGbk(keyPath).c_str(), 0, access, key.receive()) != ERROR_SUCCESS) key.release();
    return key;
}

template <typename Function>
Function resolve(const char* module, const char* name) {
    HMODULE handle = GetModuleHandleA(module);
    if (!handle) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

}  // namespace

const char* const internalErrorTitle = "安装程序内部错误";

GbkText unknownRootKeyMessage(std::int32_t number) { return concatText({"未知的注册表根键编号：", intToText(number)}); }

std::optional<HKEY> rootKeyForNumber(std::int32_t number) {
    switch (number) {
        case 1: return HKEY_CLASSES_ROOT;
        case 2: return HKEY_CURRENT_CONFIG;
        case 3: return HKEY_CURRENT_USER;
        case 4: return HKEY_LOCAL_MACHINE;
        case 5: return HKEY_USERS;
        default: return std::nullopt;
    }
}

RegistryPath splitRegistryPath(const GbkText& path) {
    RegistryPath result;
    if (rightText(path, 1) == "\\") {
        result.keyPath = path;
        result.namesKey = true;
        return result;
    }
    std::int32_t p = findTextReverse(path, "\\");
    if (p > 0) {
        result.valueName = rightText(path, textLength(path) - p);
        result.keyPath = leftText(path, p - 1);
    } else {
        result.keyPath = path;
    }
    return result;
}

std::optional<std::int32_t> registryEntryExists(std::int32_t rootNumber, const GbkText& path) {
    const std::optional<HKEY> rootKey = rootKeyForNumber(rootNumber);
    if (!rootKey) return std::nullopt;
    const HKEY root = *rootKey;
    RegistryPath parts = splitRegistryPath(path);
    DWORD counter = 0;

    if (isNative64Bit() == 0) {
        const RegistryKey key = openKey(root, parts.keyPath, existsMask32);
        if (!key) return 0;
        if (parts.valueName.empty()) {
            counter = 1;
        } else if (std::optional<DWORD> size = valueSize(key.get(), parts.valueName)) {
            counter = *size;
        }
        return counter > 0 ? 1 : 0;
    }

    PVOID previous = nullptr;
    if (disableFsRedirection(&previous) == 0) return 0;
    {
        const RegistryKey key = openKey(root, parts.keyPath, existsMask64);
        if (key) {
            if (parts.valueName.empty()) {
                counter = 1;
            } else if (disableKeyReflection(key.get())) {
                if (std::optional<DWORD> size = valueSize(key.get(), parts.valueName)) counter = *size;
                enableKeyReflection(key.get());
            }
        }
    }
    revertFsRedirection(previous);
    return counter > 0 ? 1 : 0;
}

std::optional<ByteSet> readRegistryBytes(std::int32_t rootNumber, const GbkText& path) {
    const std::optional<HKEY> rootKey = rootKeyForNumber(rootNumber);
    if (!rootKey) return std::nullopt;
    const HKEY root = *rootKey;
    RegistryPath parts = splitRegistryPath(path);

    if (isNative64Bit() == 0) {
        const RegistryKey key = openKey(root, parts.keyPath, readMask32);
        return key ? queryValueBytes(key.get(), parts.valueName) : ByteSet();
    }

    PVOID previous = nullptr;
    if (disableFsRedirection(&previous) == 0) return ByteSet();
    ByteSet result;
    {
        const RegistryKey key = openKey(root, parts.keyPath, readMask64);
        // Without the reflection switch the read counts as failed.
        if (key && disableKeyReflection(key.get())) {
            result = queryValueBytes(key.get(), parts.valueName);
            enableKeyReflection(key.get());
        }
    }
    revertFsRedirection(previous);
    return result;
}

std::optional<GbkText> readRegistryText(std::int32_t rootNumber, const GbkText& path) {
    const std::optional<ByteSet> bytes = readRegistryBytes(rootNumber, path);
    if (!bytes) return std::nullopt;
    return bytesToText(*bytes);
}

std::int32_t isNative64Bit() {
    SYSTEM_INFO info;
    ZeroMemory(&info, sizeof info);
    GetNativeSystemInfo(&info);
    // wProcessorArchitecture in the low half, the reserved word in the high half.
    DWORD architecture = info.dwOemId;
    return (architecture == PROCESSOR_ARCHITECTURE_IA64 || architecture == PROCESSOR_ARCHITECTURE_AMD64) ? 1 : 0;
}

std::int32_t disableFsRedirection(PVOID* previousState) {
    using Function = BOOL(WINAPI*)(PVOID*);
    auto function = resolve<Function>("kernel32.dll", "Wow64DisableWow64FsRedirection");
    if (!function) return 0;
    return function(previousState) ? 1 : 0;
}

void revertFsRedirection(PVOID previousState) {
    using Function = BOOL(WINAPI*)(PVOID);
    auto function = resolve<Function>("kernel32.dll", "Wow64RevertWow64FsRedirection");
    if (function) function(previousState);
}

bool disableKeyReflection(HKEY key) {
    using Function = LONG(WINAPI*)(HKEY);
    auto function = resolve<Function>("advapi32.dll", "RegDisableReflectionKey");
    if (!function) return false;
    function(key);
    return true;
}

bool enableKeyReflection(HKEY key) {
    using Function = LONG(WINAPI*)(HKEY);
    auto function = resolve<Function>("advapi32.dll", "RegEnableReflectionKey");
    if (!function) return false;
    function(key);
    return true;
}

}  // namespace onesetup
