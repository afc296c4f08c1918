// The one place that knows the code page of the installer's texts. Inside, every
// text is GBK (code page 936); the system is spoken to through its wide (UTF-16)
// functions, so texts and file names read right whatever code page the system
// uses for its ANSI functions.
#pragma once

#include "core/gbk_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup {

// UTF-16 text with its terminating zero, as the wide functions take it. A
// vector rather than std::wstring: the library's wide-string code would add
// some 20 KiB to the installer stub.
class WideText {
public:
    WideText() : chars_(1, L'\0') {}
    // From characters up to (not including) a terminating zero.
    explicit WideText(std::wstring_view text);

    const wchar_t* c_str() const { return chars_.data(); }
    wchar_t* data() { return chars_.data(); }  // writable, for CreateProcessW's command line
    std::size_t size() const { return chars_.size() - 1; }
    bool empty() const { return size() == 0; }
    std::wstring_view view() const { return std::wstring_view(chars_.data(), size()); }

private:
    std::vector<wchar_t> chars_;
};

// GBK bytes as UTF-16, up to the first zero byte. A byte sequence that is not
// valid GBK still converts (the system puts its replacement character there), so
// the result is never empty for a non-empty text.
WideText wideFromGbk(std::string_view gbk);
inline WideText wideFromGbk(const GbkText& text) { return wideFromGbk(text.view()); }
inline WideText wideFromGbk(const char* gbk) { return wideFromGbk(std::string_view(gbk)); }

// UTF-16 from the system as GBK, or nothing when a character has no GBK form
// (such a text must not become a different name with '?' in it).
std::optional<std::string> gbkFromWide(std::wstring_view wide);
std::optional<GbkText> gbkTextFromWide(std::wstring_view wide);

// GBK as UTF-8, for files people read with other tools (the install log).
std::string utf8FromGbk(std::string_view gbk);

// True when the byte starts a two-byte character as the system reads code
// page 936 (0x81 to 0xFE), whatever the system's own code page.
bool isGbkLeadByteForSystem(unsigned char byte);

}  // namespace onesetup
