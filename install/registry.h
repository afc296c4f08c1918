// The small registry layer behind the proposed folder: root-key numbers, path
// splitting, 64-bit detection and reading through the 64-bit view of the
// registry on 64-bit Windows (the installer itself is a 32-bit program).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "core/byte_set.h"
#include "core/gbk_text.h"

namespace onesetup {

// The root key of a number: 1 HKEY_CLASSES_ROOT, 2 HKEY_CURRENT_CONFIG,
// 3 HKEY_CURRENT_USER, 4 HKEY_LOCAL_MACHINE, 5 HKEY_USERS; nothing otherwise.
std::optional<HKEY> rootKeyForNumber(std::int32_t number);

// An unknown root-key number is an internal error of the installer, not a
// missing entry: the reads below then give nothing (std::nullopt), and the
// program shows this message in a box titled internalErrorTitle, then ends.
GbkText unknownRootKeyMessage(std::int32_t number);
extern const char* const internalErrorTitle;  // 安装程序内部错误

// "KEY\PATH\Value" -> key path "KEY\PATH", value name "Value". A path that
// ends with a backslash names the key itself (the key path keeps that
// backslash, the value name is empty, the flag is set).
struct RegistryPath {
    GbkText keyPath;
    GbkText valueName;
    bool namesKey = false;
};
RegistryPath splitRegistryPath(const GbkText& path);

// 1 when the key (path ending with a backslash) exists, or the value exists
// and holds at least one byte; else 0. Nothing for an unknown root number.
std::optional<std::int32_t> registryEntryExists(std::int32_t rootNumber, const GbkText& path);
// The value's raw bytes whatever its type; empty when anything fails.
// Nothing for an unknown root number.
std::optional<ByteSet> readRegistryBytes(std::int32_t rootNumber, const GbkText& path);
// The value's bytes up to the first zero byte. Nothing for an unknown root number.
std::optional<GbkText> readRegistryText(std::int32_t rootNumber, const GbkText& path);

// 1 on 64-bit Windows (AMD64 or IA64), asked again at every call; else 0.
std::int32_t isNative64Bit();

// The WOW64 switches, resolved by name at every call. Each reports whether
// the function could be called at all; disableFsRedirection also whether the
// redirection was switched off.
std::int32_t disableFsRedirection(PVOID* previousState);
void revertFsRedirection(PVOID previousState);
bool disableKeyReflection(HKEY key);
bool enableKeyReflection(HKEY key);

}  // namespace onesetup
