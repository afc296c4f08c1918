// GbkText: a run of code-page-936 bytes that ends at its first zero byte, and
// the text operations every part of the installer uses. Positions are 1-based
// byte positions, a failed search gives -1, and the empty and the absent text
// are the same value. No operation reports an error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup {

class GbkText {
public:
    GbkText() = default;
    // From a zero-terminated string (a literal of the program: GBK bytes at run time).
    GbkText(const char* zeroTerminated);  // NOLINT: implicit on purpose, literals are texts
    // From raw bytes: the text stops at the first zero byte.
    static GbkText fromBytes(std::string_view bytes);
    static GbkText fromBytes(const void* data, std::size_t size);

    const char* c_str() const { return bytes_.c_str(); }
    const std::string& str() const { return bytes_; }
    std::string_view view() const { return bytes_; }
    std::int32_t size() const { return static_cast<std::int32_t>(bytes_.size()); }
    bool empty() const { return bytes_.empty(); }
    unsigned char byteAt(std::int32_t index0) const { return static_cast<unsigned char>(bytes_[index0]); }

private:
    std::string bytes_;
};

// Byte-exact equality, the same as compareText(a, b) == 0.
bool operator==(const GbkText& a, const GbkText& b);
bool operator!=(const GbkText& a, const GbkText& b);

using TextList = std::vector<GbkText>;

int compareText(const GbkText& a, const GbkText& b);
std::int32_t textLength(const GbkText& t);
GbkText concatText(std::initializer_list<GbkText> parts);
GbkText leftText(const GbkText& t, std::int32_t count);
GbkText rightText(const GbkText& t, std::int32_t count);
GbkText midText(const GbkText& t, std::int32_t start, std::int32_t count);
std::int32_t findText(const GbkText& searched, const GbkText& sought, std::int32_t start = 1);
std::int32_t findTextReverse(const GbkText& searched, const GbkText& sought);
TextList splitText(const GbkText& t, const GbkText& delimiter);
std::int32_t itemCount(const TextList& list);
GbkText intToText(std::int32_t value);

// The text between the first start marker (at or after start) and the next end
// marker after it; markers are found at character starts only. contentPosition,
// when given, receives the position behind the start marker, or -1.
GbkText textBetween(const GbkText& source, const GbkText& startMarker, const GbkText& endMarker, std::int32_t start = 1,
                    std::int32_t* contentPosition = nullptr);

// A byte of 0x80 or above starts a two-byte character in the text operations.
inline bool isGbkLeadByte(unsigned char b) { return b >= 0x80; }

}  // namespace onesetup
