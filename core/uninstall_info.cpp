#include "core/uninstall_info.h"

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

}  // namespace

const char* const uninstallEntryKeys = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

GbkText formatUninstallInfo(const UninstallInfo& info) {
    GbkText text;
    for (const Key& key : keys) {
        const GbkText& value = info.*key.field;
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
        if (equals < 1) continue;
        const GbkText name = leftText(line, equals - 1);
        for (const Key& key : keys) {
            if (name == key.name) info.*key.field = midText(line, equals + 1, textLength(line) - equals);
        }
    }
    return info;
}

}  // namespace onesetup
