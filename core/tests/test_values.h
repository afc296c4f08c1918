// Small helpers shared by the core tests: values from literals that may hold
// zero bytes, and readable failure output for GbkText and ByteSet.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "core/byte_set.h"
#include "core/gbk_text.h"

namespace onesetup {

// Bytes of a literal, zero bytes included: bytesOf("A\0B"sv).
inline ByteSet bytesOf(std::string_view s) { return ByteSet::copyOf(s); }

inline std::string asString(const ByteSet& b) { return std::string(b.asStringView()); }

inline void printBytes(std::string_view bytes, std::ostream* os) {
    static const char digits[] = "0123456789abcdef";
    *os << '"';
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            *os << static_cast<char>(c);
        } else {
            *os << "\\x" << digits[c >> 4] << digits[c & 15];
        }
    }
    *os << '"';
}

inline void PrintTo(const GbkText& t, std::ostream* os) { printBytes(t.view(), os); }
inline void PrintTo(const ByteSet& b, std::ostream* os) { printBytes(b.asStringView(), os); }

}  // namespace onesetup
