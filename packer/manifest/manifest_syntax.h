// A look at a manifest's bytes before the TOML library parses them. toml++
// 3.3 (Debian 12) has undefined behaviour on some text that is not TOML: a
// character outside ASCII where only whitespace, keys or values may stand
// reaches an unreachable point in its whitespace test, and a table header
// that does not start with a key, or a "}" where an array expects a value,
// breaks one of its assumptions. Such text is
// reported here, as a syntax error with its place, and never reaches it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace onesetup {

struct ManifestSyntaxFault {
    int line = 1;    // from 1
    int column = 1;  // from 1, in characters
    std::string message;
};

// The first such fault in a UTF-8 document (without its byte-order mark). A
// document that is valid TOML has none, with one exception the library cannot
// read safely: a character outside ASCII that directly follows a line-ending
// backslash in a multi-line basic string (and the whitespace it skips).
std::optional<ManifestSyntaxFault> findManifestSyntaxFault(std::string_view document);

}  // namespace onesetup
