#include "install/run_after_command.h"

#include <windows.h>

#include <string_view>

namespace onesetup {
namespace {

bool isFile(const GbkText& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// True when the last path component carries an extension. Bytes are enough
// here: neither "." nor "\" nor "/" is ever the second byte of a GBK character.
bool hasExtension(std::string_view path) {
    std::size_t lastSeparator = path.find_last_of("\\/");
    std::size_t lastDot = path.rfind('.');
    return lastDot != std::string_view::npos && (lastSeparator == std::string_view::npos || lastDot > lastSeparator);
}

std::optional<GbkText> existingProgram(const GbkText& candidate) {
    if (!hasExtension(candidate.view())) {
        GbkText withExe = concatText({candidate, ".exe"});
        if (isFile(withExe)) return withExe;
    }
    if (isFile(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace

std::optional<ProgramLaunch> resolveRunAfterCommand(const GbkText& targetFolder, const GbkText& command) {
    const std::string_view text = command.view();
    // A space or tab byte is never part of a double-byte GBK character.
    for (std::size_t end = 1; end <= text.size(); ++end) {
        if (end < text.size() && text[end] != ' ' && text[end] != '\t') continue;
        GbkText candidate = concatText({targetFolder, GbkText::fromBytes(text.substr(0, end))});
        if (std::optional<GbkText> program = existingProgram(candidate)) {
            GbkText arguments = GbkText::fromBytes(text.substr(end));
            return ProgramLaunch{*program, concatText({"\"", *program, "\"", arguments})};
        }
    }
    return std::nullopt;
}

}  // namespace onesetup
