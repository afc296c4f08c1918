// The rules winget's manifest schemas (1.6.0) set for each field onesetup
// writes, checked before anything is written: a manifest that does not
// validate is refused by winget's community repository and by `winget
// validate`, so it is never written. A test keeps these rules and the
// vendored schemas (tests/winget/schemas-1.6.0) in agreement.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace onesetup {

enum class WingetForm {
    Line,     // one line of text
    Text,     // text that may hold line breaks and tabs
    Url,      // http:// or https://, one line
    Version,  // PackageVersion: no \ / : * ? " < > | or control character
};

struct WingetField {
    const char* name;    // winget's name: "Publisher"
    std::string source;  // where the value came from, for messages: "[uninstall] publisher"
    std::string value;   // UTF-8
    std::size_t minLength;
    std::size_t maxLength;  // in characters, as the schemas count
    WingetForm form = WingetForm::Line;
};

// Why winget would refuse the value ("has 300 characters; winget takes 2 to
// 256"), or nothing. Control characters (C0, DEL, C1) and the line and
// paragraph separators are refused in every field but the line breaks and
// tabs of a Text: a YAML file cannot hold them as they are.
std::optional<std::string> wingetFieldProblem(const WingetField& field);

// The tags: at most 16, none twice, each 1 to 40 characters of one line.
std::vector<std::string> wingetTagProblems(const std::vector<std::string>& tags, const std::string& source);

}  // namespace onesetup
