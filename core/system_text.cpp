/*
 * Converts text between GBK (code page 936, always named explicitly) and UTF-16 through
 * MultiByteToWideChar and WideCharToMultiByte, and from GBK to UTF-8 by way of UTF-16. Each
 * conversion cuts its input at the first zero and returns early when the input is empty. It then
 * calls the system twice: once with no buffer to learn the output length, and once to fill a
 * buffer of exactly that length. gbkFromWide refuses any text that would lose a character, and
 * confirms the result by converting it back. utf8FromGbk and gbkTextFromWide are built on the
 * other two conversions.
 */
#include "core/system_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace onesetup {

namespace {
// Given explicitly, never CP_ACP: the system's own code page may be 1252 or 932.
constexpr UINT gbkCodePage = 936;
}  // namespace

// The characters are copied and one zero is appended, so c_str() is always terminated; size()
// subtracts that zero again.
WideText::WideText(std::wstring_view text) : chars_(text.begin(), text.end()) { chars_.push_back(L'\0'); }

WideText wideFromGbk(std::string_view gbk) {
    // Only the bytes before the first zero convert, so "A\0B" becomes "A".
    const std::size_t zero = gbk.find('\0');
    if (zero != std::string_view::npos) gbk = gbk.substr(0, zero);
    // A zero input length would make the system call fail, so empty input returns an empty
    // WideText directly.
    if (gbk.empty()) return WideText();
    const int inLength = static_cast<int>(gbk.size());
    // The input length is given explicitly, so the count excludes any terminator; the vector holds
    // just the characters and WideText adds its own zero.
    const int length = MultiByteToWideChar(gbkCodePage, 0, gbk.data(), inLength, nullptr, 0);
    // A failed conversion yields empty text rather than an error.
    if (length <= 0) return WideText();
    std::vector<wchar_t> wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(gbkCodePage, 0, gbk.data(), inLength, wide.data(), length);
    return WideText(std::wstring_view(wide.data(), wide.size()));
}

std::optional<std::string> gbkFromWide(std::wstring_view wide) {
    const std::size_t zero = wide.find(L'\0');
    if (zero != std::wstring_view::npos) wide = wide.substr(0, zero);
    // Empty input gives an empty string, not nullopt, so an empty text stays representable.
    if (wide.empty()) return std::string();
    const int inLength = static_cast<int>(wide.size());
    // No best-fit mapping: "Zoë" must not quietly become "Zoe", another folder.
    BOOL lost = FALSE;
    const int length =
        WideCharToMultiByte(gbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), inLength, nullptr, 0, nullptr, &lost);
    // Here `lost` means some character has no GBK form; such a text is refused rather than written
    // with substitutes.
    if (length <= 0 || lost) return std::nullopt;
    std::string gbk(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(gbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), inLength, &gbk[0], length, nullptr, &lost);
    if (lost) return std::nullopt;
    // The round trip guards against mappings the flag above does not cover.
    if (wideFromGbk(gbk).view() != wide) return std::nullopt;
    return gbk;
}

std::string utf8FromGbk(std::string_view gbk) {
    const WideText wide = wideFromGbk(gbk);
    // Input that converts to nothing, such as an empty text or one starting with a zero byte,
    // gives empty UTF-8.
    if (wide.empty()) return std::string();
    const int inLength = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), inLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), inLength, &utf8[0], length, nullptr, nullptr);
    return utf8;
}

// The code page is passed explicitly, so the answer does not depend on the system's own ANSI code
// page.
bool isGbkLeadByteForSystem(unsigned char byte) { return IsDBCSLeadByteEx(gbkCodePage, byte) != FALSE; }

std::optional<GbkText> gbkTextFromWide(std::wstring_view wide) {
    std::optional<std::string> gbk = gbkFromWide(wide);
    if (!gbk) return std::nullopt;
    // Only a conversion that lost nothing reaches GbkText::fromBytes; a refused text stays
    // nullopt.
    return GbkText::fromBytes(*gbk);
}

}  // namespace onesetup
