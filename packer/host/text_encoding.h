// UTF-8 (what publishers write) to GBK (what the installer shows) and back.
// Linux converts with iconv's tables built in (gbk_tables.h), Windows with code page 936; both agree on every
// character because private-use characters, which only Windows maps, are
// refused on both.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup {

// Where a UTF-8 text cannot become GBK.
struct EncodingFault {
    std::size_t offset = 0;  // byte offset of the character in the UTF-8 text
    char32_t codePoint = 0;  // the character; meaningless when notUtf8
    bool notUtf8 = false;    // the bytes at offset are not UTF-8 at all
};

struct GbkConversion {
    std::string gbk;                     // complete only without a fault
    std::optional<EncodingFault> fault;  // the first character that failed
};

GbkConversion utf8ToGbk(std::string_view utf8);

// Every character without a GBK form, in order, so that a publisher sees them
// all in one run. The list ends at the first bytes that are not UTF-8 (a
// fault with notUtf8), since nothing after them can be told apart.
std::vector<EncodingFault> gbkFaults(std::string_view utf8);

// The common stand-in with a GBK form for a character that has none ("(C)"
// for ©, "(TM)" for ™, "·" for •), or nullptr when there is no usual one.
const char* gbkStandIn(char32_t codePoint);

// The text with every character that has a stand-in replaced by it; the
// rest as it was (bytes that are not UTF-8 included).
std::string withGbkStandIns(std::string_view utf8);

// What becomes of a byte sequence that is not a GBK character.
enum class NotGbk {
    Replace,  // U+FFFD, for people
    Escape,   // each byte as "\xNN" (two capital hex digits, 80 to FF), for reports that must keep them
};

// GBK bytes as UTF-8, always valid UTF-8.
std::string gbkToUtf8(std::string_view gbk, NotGbk notGbk = NotGbk::Replace);

// The first byte offset where the text stops being UTF-8, if any.
std::optional<std::size_t> firstInvalidUtf8(std::string_view text);

// What a text that is not UTF-8 most likely is: "UTF-16LE" or "UTF-16BE"
// (a byte-order mark, or zero bytes in every other place), "GBK" (every byte
// sequence a GBK character), or "" when it looks like neither.
std::string guessEncoding(std::string_view bytes);

// One character for a message: "€" (U+20AC); control characters only by number.
std::string describeCharacter(char32_t codePoint);

// The UTF-8 form of one code point.
std::string utf8Encode(char32_t codePoint);

// The code point at offset (which must start a valid UTF-8 sequence) and its length.
char32_t utf8DecodeAt(std::string_view text, std::size_t offset, std::size_t* length = nullptr);

// UTF-8 to UTF-16 for the texts Windows keeps in UTF-16 (the version
// resource); the text is valid UTF-8.
std::u16string utf8ToUtf16(std::string_view utf8);
// And back, for showing them; half a surrogate pair becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

}  // namespace onesetup
