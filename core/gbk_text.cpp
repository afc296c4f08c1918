/*
 * Implements the byte-based text operations. Every result is rebuilt through fromBytes, so it ends
 * at its first zero byte. Every search walks forward from a character start, stepping two bytes
 * over a lead byte, so a match that begins inside a two-byte character is never reported. Counts
 * and positions are clamped to, or checked against, the 32-bit maximum. Out-of-range arguments
 * give the empty text or -1 instead of an error.
 */
#include "core/gbk_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace onesetup {

namespace {

// The greatest 1-based position or count the operations return; larger sizes are clamped, or the
// result is -1.
constexpr std::int64_t maxPosition = std::numeric_limits<std::int32_t>::max();

// Bytes of the text at 0-based index i equal the bytes of sought (which fits).
bool matchesAt(std::string_view text, std::size_t i, std::string_view sought) {
    return text.size() - i >= sought.size() && std::memcmp(text.data() + i, sought.data(), sought.size()) == 0;
}

// The step from a character start to the next one: two bytes for a lead byte.
std::size_t characterWidth(std::string_view text, std::size_t i) {
    // A lead byte at the last index still gives 2; each loop's bounds then end the walk.
    return isGbkLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
}

// A 0-based index as a 1-based position, or -1 when it does not fit in 32 bits.
std::int32_t toPosition(std::size_t index0) {
    return static_cast<std::int64_t>(index0) + 1 > maxPosition ? -1 : static_cast<std::int32_t>(index0 + 1);
}

}  // namespace

GbkText::GbkText(const char* zeroTerminated) : bytes_(zeroTerminated ? zeroTerminated : "") {}

GbkText GbkText::fromBytes(std::string_view bytes) {
    GbkText t;
    // find gives npos when there is no zero byte, so min keeps the whole size.
    t.bytes_.assign(bytes.data(), std::min(bytes.size(), bytes.find('\0')));
    return t;
}

GbkText GbkText::fromBytes(const void* data, std::size_t size) {
    if (data == nullptr || size == 0) return GbkText();
    return fromBytes(std::string_view(static_cast<const char*>(data), size));
}

bool operator==(const GbkText& a, const GbkText& b) { return compareText(a, b) == 0; }
bool operator!=(const GbkText& a, const GbkText& b) { return compareText(a, b) != 0; }

int compareText(const GbkText& a, const GbkText& b) {
    const std::size_t common = std::min(a.str().size(), b.str().size());
    const int c = common == 0 ? 0 : std::memcmp(a.c_str(), b.c_str(), common);  // memcmp is unsigned
    if (c != 0) return c < 0 ? -1 : 1;
    // With equal common bytes the shorter text sorts first, so "ab" comes before "abc".
    if (a.str().size() == b.str().size()) return 0;
    return a.str().size() < b.str().size() ? -1 : 1;
}

std::int32_t textLength(const GbkText& t) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(t.str().size()), maxPosition));
}

GbkText concatText(std::initializer_list<GbkText> parts) {
    std::string joined;
    for (const GbkText& part : parts) joined += part.str();
    return GbkText::fromBytes(joined);
}

GbkText leftText(const GbkText& t, std::int32_t count) {
    if (count <= 0) return GbkText();
    // substr clamps a count past the end, so leftText("abc", 10) is the whole text.
    return GbkText::fromBytes(t.view().substr(0, static_cast<std::size_t>(count)));
}

GbkText rightText(const GbkText& t, std::int32_t count) {
    if (count <= 0) return GbkText();
    const std::size_t n = std::min(t.str().size(), static_cast<std::size_t>(count));
    return GbkText::fromBytes(t.view().substr(t.str().size() - n));
}

GbkText midText(const GbkText& t, std::int32_t start, std::int32_t count) {
    if (start < 1 || start > textLength(t) || count <= 0) return GbkText();
    // start is 1-based: midText("abcdef", 2, 3) is "bcd", and a count past the end stops at the
    // last byte.
    return GbkText::fromBytes(t.view().substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count)));
}

std::int32_t findText(const GbkText& searched, const GbkText& sought, std::int32_t start) {
    const std::string_view h = searched.view();
    const std::string_view s = sought.view();
    if (start < 1) start = 1;
    const std::size_t first = static_cast<std::size_t>(start) - 1;
    if (first >= h.size()) return -1;  // the range is empty
    if (s.empty()) return 1;
    // The candidates are character starts, counted from the first byte of the range.
    for (std::size_t i = first; i < h.size() && h.size() - i >= s.size(); i += characterWidth(h, i)) {
        // For the bytes B0 A1 41, "A" is found at position 3, but A1 41 is never matched because
        // index 1 is not a character start.
        if (matchesAt(h, i, s)) return toPosition(i);
    }
    return -1;
}

std::int32_t findTextReverse(const GbkText& searched, const GbkText& sought) {
    const std::string_view h = searched.view();
    const std::string_view s = sought.view();
    if (h.empty()) return -1;
    if (s.empty()) return 1;
    // Scanned forward so that only character starts are candidates; the last match wins.
    std::int32_t last = -1;
    for (std::size_t i = 0; i < h.size() && h.size() - i >= s.size(); i += characterWidth(h, i)) {
        if (matchesAt(h, i, s)) {
            const std::int32_t position = toPosition(i);
            // Positions only grow, so once one no longer fits in 32 bits, no later one will.
            if (position == -1) break;
            last = position;
        }
    }
    return last;
}

TextList splitText(const GbkText& t, const GbkText& delimiter) {
    const std::string_view text = t.view();
    const std::string_view d = delimiter.view();
    TextList items;
    if (text.empty()) return items;
    if (d.empty()) {
        items.push_back(t);
        return items;
    }
    std::size_t itemStart = 0;
    std::size_t i = 0;
    while (i < text.size() && text.size() - i >= d.size()) {
        if (matchesAt(text, i, d)) {
            // Adjacent delimiters give an empty item: "a,b,," split at "," gives "a", "b" and "".
            // The last comma ends that empty item and adds none after it.
            items.push_back(GbkText::fromBytes(text.substr(itemStart, i - itemStart)));
            i += d.size();
            itemStart = i;
        } else {
            i += characterWidth(text, i);
        }
    }
    // A delimiter at the end leaves no empty last item.
    if (itemStart < text.size()) items.push_back(GbkText::fromBytes(text.substr(itemStart)));
    return items;
}

std::int32_t itemCount(const TextList& list) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(list.size()), maxPosition));
}

// std::to_string gives ASCII digits, which are the same bytes in GBK, so -42 becomes "-42".
GbkText intToText(std::int32_t value) { return GbkText::fromBytes(std::to_string(value)); }

GbkText textBetween(const GbkText& source, const GbkText& startMarker, const GbkText& endMarker, std::int32_t start,
                    std::int32_t* contentPosition) {
    std::int32_t unused = 0;
    std::int32_t& content = contentPosition ? *contentPosition : unused;
    // The position stays -1 unless both markers are found.
    content = -1;
    const std::int32_t p = findText(source, startMarker, start);
    if (p == -1) return GbkText();
    const std::int64_t behind = static_cast<std::int64_t>(p) + textLength(startMarker);
    // This guards the cast below when the start marker reaches the 32-bit limit.
    if (behind > maxPosition) return GbkText();
    const std::int32_t q = findText(source, endMarker, static_cast<std::int32_t>(behind));
    if (q == -1) return GbkText();
    content = static_cast<std::int32_t>(behind);
    // For "x[ab]y" with "[" and "]", p is 2, behind is 3 and q is 5, so the content is
    // midText(source, 3, 2), which is "ab".
    return midText(source, content, q - content);
}

}  // namespace onesetup
