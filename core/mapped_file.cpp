#include "core/mapped_file.h"

#include <windows.h>

#include <memory>

#include "core/system_text.h"

namespace onesetup {
namespace {

// Owns the view; the file and mapping handles are closed at once, since a
// mapped view keeps the mapping alive by itself.
struct MappedView {
    const void* address = nullptr;
    ~MappedView() {
        if (address) UnmapViewOfFile(address);
    }
};

struct Handle {
    HANDLE h;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

ByteSet mapFileReadOnly(const GbkText& path) {
    Handle file{CreateFileW(wideFromGbk(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return {};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.h, &size) || size.QuadPart == 0) return {};
    if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) return {};
    Handle mapping{CreateFileMappingW(file.h, nullptr, PAGE_READONLY, 0, 0, nullptr)};
    if (!mapping.h) return {};
    auto view = std::make_shared<MappedView>();
    view->address = MapViewOfFile(mapping.h, FILE_MAP_READ, 0, 0, 0);
    if (!view->address) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(view->address);
    return ByteSet::view(view, bytes, static_cast<std::size_t>(size.QuadPart));
}

}  // namespace onesetup
