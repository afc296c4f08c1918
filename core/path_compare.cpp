/*
 * Compares names for equality but for case with CompareStringOrdinal in UTF-16, converting GBK
 * paths first, and builds the prefix test on the same comparison after checking lengths.
 */
#include "core/path_compare.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "core/system_text.h"

namespace onesetup {

bool sameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    // Two empty names are equal without a call to the system.
    if (a.empty()) return true;
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool samePathText(const GbkText& a, const GbkText& b) {
    return sameNameIgnoringCase(wideFromGbk(a).view(), wideFromGbk(b).view());
}

bool startsWithIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && sameNameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace onesetup
