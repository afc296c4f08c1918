#include "core/mapped_file.h"

#include <windows.h>

#include <memory>

#include "core/handles.h"
#include "core/system_text.h"

namespace onesetup {

ByteSet mapFileReadOnly(const GbkText& path) {
    // The file and mapping handles are closed on return: a mapped view keeps
    // the mapping alive by itself. The bytes own the view.
    const WinHandle file(CreateFileW(wideFromGbk(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart == 0) return {};
    if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) return {};
    const WinHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return {};
    auto view = std::make_shared<MappedView>(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (!*view) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(view->get());
    return ByteSet::view(view, bytes, static_cast<std::size_t>(size.QuadPart));
}

}  // namespace onesetup
