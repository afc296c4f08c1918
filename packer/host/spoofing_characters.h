// Characters that change how the text around them shows without showing
// themselves: the bidirectional overrides, embeddings, isolates and marks
// (U+202E turns "exe.txt" into what reads as "txt.exe"), the line and
// paragraph separators and NEL (U+2028, U+2029, U+0085: one line shown as
// two), and the zero-width no-break space U+FEFF. Explorer's Details page and
// the installer's window would show a text made with them other than as
// written, so no text the packer writes into Setup.exe may hold one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace onesetup {

struct SpoofingCharacter {
    char32_t codePoint = 0;
    std::size_t position = 1;  // which character of the text it is, from 1
};

// The first such character in a UTF-8 text; nothing when there is none (or
// where the text stops being UTF-8, which the caller reports on its own).
std::optional<SpoofingCharacter> findSpoofingCharacter(std::string_view utf8);

// "U+202E (right-to-left override) at character 5 changes how the text
// around it shows and is not allowed"
std::string describeSpoofing(const SpoofingCharacter& found);

}  // namespace onesetup
