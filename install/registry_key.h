// An open registry key, closed when the owner goes away.
#pragma once

#include <windows.h>

#include "core/gbk_text.h"
#include "core/system_text.h"

namespace onesetup {

class RegistryKey {
public:
    RegistryKey() = default;
    // Opens keyPath below root with the access mask; check with isOpen().
    RegistryKey(HKEY root, const GbkText& keyPath, REGSAM access) {
        if (RegOpenKeyExW(root, wideFromGbk(keyPath).c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~RegistryKey() {
        if (key_) RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool isOpen() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace onesetup
