/*
 * Checks a value against winget's rules before any manifest is written, returning a reason or
 * nothing rather than printing. wingetFieldProblem decodes the UTF-8 value one character at a
 * time, counting characters as it goes. It refuses control characters and, in a Version, the
 * reserved characters, then checks the count against the field's bounds and, for a Url, the
 * scheme. wingetTagProblems runs every tag through the same check and adds problems for too many
 * tags and repeated ones.
 */
#include "packer/commands/winget_fields.h"

#include <set>

#include "packer/host/text_encoding.h"

namespace onesetup {

namespace {

constexpr std::size_t maxTags = 16;
constexpr std::size_t maxTagLength = 40;

// C0 (below 0x20), DEL and C1 (0x7F to 0x9F), and U+2028 and U+2029.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029; }

bool startsWithHttp(const std::string& url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos || colon + 3 >= url.size()) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme == "http" || scheme == "https";
}

}  // namespace

std::optional<std::string> wingetFieldProblem(const WingetField& field) {
    // Invalid UTF-8 is refused first, so the loop below decodes only well-formed sequences.
    if (firstInvalidUtf8(field.value)) return std::string("is not UTF-8 text");
    std::size_t length = 0;
    // length counts characters, not bytes: "é" is two bytes but one character, so the bounds match
    // the schemas' count and the reported position is 1-based.
    for (std::size_t i = 0; i < field.value.size(); ++length) {
        std::size_t n = 1;
        const char32_t c = utf8DecodeAt(field.value, i, &n);
        const bool lineBreak = c == '\n' || c == '\r' || c == '\t';
        if (isControl(c) && !(field.form == WingetForm::Text && lineBreak)) {
            return "holds " + describeCharacter(c) + " at character " + std::to_string(length + 1) +
                   ", which a winget manifest cannot hold";
        }
        // The c < 0x80 test keeps a wider code point whose low byte equals one of these characters
        // (U+013C casts to '<') from matching.
        if (field.form == WingetForm::Version &&
            std::string("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string::npos && c < 0x80) {
            return "holds \"" + std::string(1, static_cast<char>(c)) +
                   "\", which a winget version cannot hold (nor \\ / : * ? \" < > |)";
        }
        i += n;
    }
    // Checked after the whole walk so the message gives the full count, e.g. "has 300 characters;
    // winget takes 2 to 256".
    if (length < field.minLength || length > field.maxLength) {
        return "has " + std::to_string(length) + " characters; winget takes " + std::to_string(field.minLength) +
               " to " + std::to_string(field.maxLength);
    }
    if (field.form == WingetForm::Url && !startsWithHttp(field.value))
        return std::string("is not an http:// or https:// address");
    return std::nullopt;
}

std::vector<std::string> wingetTagProblems(const std::vector<std::string>& tags, const std::string& source) {
    std::vector<std::string> problems;
    if (tags.size() > maxTags) {
        problems.push_back("winget's Tags (" + source + ") are " + std::to_string(tags.size()) +
                           "; winget takes at most " + std::to_string(maxTags));
    }
    std::set<std::string> seen;
    for (const std::string& tag : tags) {
        const WingetField field{"Tags", source, tag, 1, maxTagLength, WingetForm::Line};
        if (const std::optional<std::string> why = wingetFieldProblem(field)) {
            problems.push_back("winget's Tags (" + source + "): \"" + tag + "\" " + *why);
        } else if (!seen.insert(tag).second) {
            problems.push_back("winget's Tags (" + source + "): \"" + tag +
                               "\" is given twice; winget takes each once");
        }
    }
    return problems;
}

}  // namespace onesetup
