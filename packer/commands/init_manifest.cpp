/*
 * Renders manifest values and lines: tomlString picks a single-quoted literal when the value
 * allows it and an escaped basic string otherwise, and the commented line pads its text so
 * comments start at column 32.
 */
#include "packer/commands/init_manifest.h"

#include <cstdio>

namespace onesetup {

namespace {

constexpr std::size_t commentColumn = 32;

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

}  // namespace

std::string tomlString(const std::string& value) {
    // A literal string cannot hold a single quote or a control character, so either one forces the
    // escaped form.
    bool literal = value.find('\'') == std::string::npos;
    for (const char c : value) literal = literal && !isControl(c);
    if (literal) return "'" + value + "'";
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (isControl(c)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void ManifestDraft::line(const std::string& text, const std::string& comment) {
    std::size_t width = 0;  // in characters
    // Continuation bytes (10xxxxxx) are not counted, so 示例 is 2 wide, not 6; text as wide as the
    // column still gets one space.
    for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    line(text + std::string(width < commentColumn ? commentColumn - width : 1, ' ') + "# " + comment);
}

}  // namespace onesetup
