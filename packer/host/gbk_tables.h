// GBK as glibc's iconv has it, as tables built into the Linux packer
// (generated at build time by gbk_table_maker from the host's iconv). A zero
// entry means "none".
#pragma once

#include <cstdint>

namespace onesetup {

// The character of a lone byte 80..FF: gbkSingleByte[byte - 0x80].
extern const std::uint16_t gbkSingleByte[128];
// The character of lead 81..FE and trail 40..FE:
// gbkDoubleByte[(lead - 0x81) * 191 + (trail - 0x40)].
extern const std::uint16_t gbkDoubleByte[126 * 191];
// The GBK form of a character of the Basic Multilingual Plane: one byte when
// below 0x100, else lead << 8 | trail.
extern const std::uint16_t gbkOfUnicode[0x10000];

}  // namespace onesetup
