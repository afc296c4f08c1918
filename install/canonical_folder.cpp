#include "install/canonical_folder.h"

#include <windows.h>

#include <vector>

#include "core/system_text.h"

namespace onesetup {
namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The system's answer of a function that takes an input path and a buffer.
template <typename Function>
std::vector<wchar_t> askSystem(const WideText& path, Function function) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = function(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return {};
        if (length < buffer.size()) return std::vector<wchar_t>(buffer.begin(), buffer.begin() + length);
        buffer.resize(length + 1);
    }
    return {};
}

std::vector<wchar_t> fullPath(const WideText& path) {
    return askSystem(
        path, [](const wchar_t* in, DWORD size, wchar_t* out) { return GetFullPathNameW(in, size, out, nullptr); });
}

std::vector<wchar_t> longPath(const WideText& path) {
    return askSystem(path, [](const wchar_t* in, DWORD size, wchar_t* out) { return GetLongPathNameW(in, out, size); });
}

// The long form of a full path whose last parts may not exist yet: the
// longest existing start is asked for, the rest kept as it is.
std::vector<wchar_t> longForm(const std::vector<wchar_t>& full) {
    std::size_t end = full.size();
    for (;;) {
        const std::vector<wchar_t> known = longPath(WideText(std::wstring_view(full.data(), end)));
        if (!known.empty()) {
            std::vector<wchar_t> result = known;
            result.insert(result.end(), full.begin() + static_cast<std::ptrdiff_t>(end), full.end());
            return result;
        }
        while (end > 0 && !isSeparator(full[end - 1])) --end;  // drop the last part
        if (end <= 1) return full;
        --end;  // and its separator
    }
}

}  // namespace

bool hasTrailingDotOrSpace(const GbkText& folder) {
    const WideText wide = wideFromGbk(folder);
    const std::wstring_view text = wide.view();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i])) continue;
        const std::wstring_view part = text.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == L"." || part == L"..") continue;
        if (part.back() == L'.' || part.back() == L' ') return true;
    }
    return false;
}

std::optional<GbkText> canonicalFolder(const GbkText& folder) {
    const WideText given = wideFromGbk(folder);
    const std::wstring_view text = given.view();
    if (text.empty() || hasTrailingDotOrSpace(folder)) return std::nullopt;
    if (text.size() >= 4 && isSeparator(text[0]) && isSeparator(text[1]) && (text[2] == L'?' || text[2] == L'.') &&
        isSeparator(text[3]))
        return std::nullopt;
    const std::vector<wchar_t> full = fullPath(given);
    if (full.empty()) return std::nullopt;
    const std::vector<wchar_t> canonical = longForm(full);

    // One backslash between parts (a share's leading two stay), one at the end.
    std::vector<wchar_t> result;
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        const wchar_t c = isSeparator(canonical[i]) ? L'\\' : canonical[i];
        if (c == L'\\' && i >= 2 && !result.empty() && result.back() == L'\\') continue;
        result.push_back(c);
    }
    if (result.empty() || result.back() != L'\\') result.push_back(L'\\');
    return gbkTextFromWide(std::wstring_view(result.data(), result.size()));
}

}  // namespace onesetup
