/*
 * Turns the uninstall section to and from its key=value text through one table of member pointers,
 * so writing and reading use the same keys in the same order. It also orders two version texts by
 * their numeric parts.
 */
#include "core/uninstall_info.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace onesetup {
namespace {

struct Key {
    const char* name;
    GbkText UninstallInfo::*field;
};
const Key keys[] = {
    {"display-name", &UninstallInfo::displayName},
    {"version", &UninstallInfo::version},
    {"publisher", &UninstallInfo::publisher},
    {"url", &UninstallInfo::url},
};

// The numbers of a version's parts; nothing when one has no leading digit.
std::optional<std::vector<std::uint64_t>> versionParts(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::vector<std::uint64_t> parts;
    for (;;) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        std::size_t digits = 0;
        std::uint64_t number = 0;
        while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') {
            // A part too long for 64 bits keeps its largest value: still ordered after any shorter one.
            const std::uint64_t next = number * 10 + static_cast<std::uint64_t>(part[digits] - '0');
            number = next / 10 == number ? next : UINT64_MAX;
            ++digits;
        }
        // An empty part, as in "1..2" or after a trailing dot, or a part starting with a letter,
        // as in "v2", leaves the whole version unordered.
        if (digits == 0) return std::nullopt;
        parts.push_back(number);
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

}  // namespace

std::optional<int> compareVersions(const GbkText& a, const GbkText& b) {
    const std::optional<std::vector<std::uint64_t>> left = versionParts(a.view());
    const std::optional<std::vector<std::uint64_t>> right = versionParts(b.view());
    if (!left || !right) return std::nullopt;
    // Runs to the end of the longer list and reads a missing part as 0: "2" against "2.0.1"
    // compares 2 with 2, then 0 with 0, then 0 with 1, giving -1.
    for (std::size_t i = 0; i < left->size() || i < right->size(); ++i) {
        const std::uint64_t x = i < left->size() ? (*left)[i] : 0;
        const std::uint64_t y = i < right->size() ? (*right)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

const char* const uninstallEntryKeys = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

GbkText formatUninstallInfo(const UninstallInfo& info) {
    GbkText text;
    for (const Key& key : keys) {
        const GbkText& value = info.*key.field;
        // Only the display name is written when it is empty, so even an all-empty UninstallInfo
        // gives "display-name=" and a stored section is never empty text.
        if (value.empty() && key.field != &UninstallInfo::displayName) continue;
        text = concatText({text, text.empty() ? "" : "\r\n", key.name, "=", value});
    }
    return text;
}

std::optional<UninstallInfo> parseUninstallInfo(const GbkText& section) {
    if (section.empty()) return std::nullopt;
    UninstallInfo info;
    for (const GbkText& line : splitText(section, "\r\n")) {
        const std::int32_t equals = findText(line, "=");
        // Positions count from 1. In "version=1" the '=' is at 8, so the name is the 7 bytes
        // before it and the value is the 1 byte after it. A line with no '=', or one that starts
        // with '=', is skipped.
        if (equals < 1) continue;
        const GbkText name = leftText(line, equals - 1);
        for (const Key& key : keys) {
            // A key given twice keeps its last value, and a name outside the table matches
            // nothing.
            if (name == key.name) info.*key.field = midText(line, equals + 1, textLength(line) - equals);
        }
    }
    return info;
}

}  // namespace onesetup
