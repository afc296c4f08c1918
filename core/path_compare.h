// Comparing file names and paths as the file system does: in UTF-16, one
// character against one character, upper and lower case folded by the
// system's own table (CompareStringOrdinal). Never through a locale or a
// code page: the invariant locale's byte fold for ANSI text takes GBK's
// 0xC0-0xDE lead bytes for Latin-1 capitals, so "T鲳" would equal "T中".
// Windows code only.
#pragma once

#include <string_view>

#include "core/gbk_text.h"

namespace onesetup {

// The two names are one name to the file system (equal but for case).
bool sameNameIgnoringCase(std::wstring_view a, std::wstring_view b);
// The same for GBK texts, compared after converting both to UTF-16.
bool samePathText(const GbkText& a, const GbkText& b);
// text starts with prefix, but for case.
bool startsWithIgnoringCase(std::wstring_view text, std::wstring_view prefix);

}  // namespace onesetup
