#include "install/run_after_command.h"

#include <windows.h>

#include <string_view>

#include "core/system_text.h"

namespace onesetup {
namespace {

bool isFile(const GbkText& path) {
    DWORD attributes = GetFileAttributesW(wideFromGbk(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// True when the last path component carries an extension. Read by
// characters: the second byte of a double-byte character may be 0x5C, the
// byte of "\", and is no separator then ("." and "/" never are second bytes).
bool hasExtension(const GbkText& path) {
    bool dotInLastComponent = false;
    for (std::int32_t k = 0; k < path.size(); ++k) {
        const unsigned char b = path.byteAt(k);
        if (isGbkLeadByteForSystem(b) && k + 1 < path.size()) {
            ++k;
        } else if (b == '\\' || b == '/') {
            dotInLastComponent = false;
        } else if (b == '.') {
            dotInLastComponent = true;
        }
    }
    return dotInLastComponent;
}

std::optional<GbkText> existingProgram(const GbkText& candidate) {
    if (!hasExtension(candidate)) {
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
