/*
 * Scans UTF-8 text for the characters nameOf lists and words an error for the first one found;
 * describeSpoofing needs nameOf to know the code point, so it takes what findSpoofingCharacter
 * returned.
 */
#include "packer/host/spoofing_characters.h"

#include <cstdio>

#include "packer/host/text_encoding.h"

namespace onesetup {

namespace {

// Any code point not listed gives null, which findSpoofingCharacter reads as harmless.
const char* nameOf(char32_t c) {
    switch (c) {
        case 0x0085: return "next line";
        case 0x061C: return "Arabic letter mark";
        case 0x200E: return "left-to-right mark";
        case 0x200F: return "right-to-left mark";
        case 0x2028: return "line separator";
        case 0x2029: return "paragraph separator";
        case 0x202A: return "left-to-right embedding";
        case 0x202B: return "right-to-left embedding";
        case 0x202C: return "pop directional formatting";
        case 0x202D: return "left-to-right override";
        case 0x202E: return "right-to-left override";
        case 0x2066: return "left-to-right isolate";
        case 0x2067: return "right-to-left isolate";
        case 0x2068: return "first strong isolate";
        case 0x2069: return "pop directional isolate";
        case 0xFEFF: return "zero width no-break space";
        default: return nullptr;
    }
}

}  // namespace

std::optional<SpoofingCharacter> findSpoofingCharacter(std::string_view utf8) {
    // Only the valid UTF-8 before the first bad byte is scanned.
    const std::size_t end = firstInvalidUtf8(utf8).value_or(utf8.size());
    // Counts characters from 1, not bytes: in "é" followed by U+202E, the override is at byte 2
    // but is character 2.
    std::size_t position = 1;
    for (std::size_t at = 0; at < end; ++position) {
        std::size_t length = 1;
        const char32_t c = utf8DecodeAt(utf8, at, &length);
        if (nameOf(c) != nullptr) return SpoofingCharacter{c, position};
        at += length;
    }
    return std::nullopt;
}

std::string describeSpoofing(const SpoofingCharacter& found) {
    char code[16];
    // %04X pads short code points, so U+85 prints as "U+0085".
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(found.codePoint));
    return std::string(code) + " (" + nameOf(found.codePoint) + ") at character " + std::to_string(found.position) +
           " changes how the text around it shows and is not allowed";
}

}  // namespace onesetup
