// The manifest `onesetup init` writes, as it is put together: its lines (TOML
// with comments), what was guessed and what the publisher should check.
#pragma once

#include <string>
#include <vector>

namespace onesetup {

// A TOML string for a value: literal ('…') where it may be, as a path reads
// best without doubled backslashes; otherwise basic, escaped.
std::string tomlString(const std::string& value);

class ManifestDraft {
public:
    void line(const std::string& text) { text_ += text + "\n"; }
    // A line with a comment after it; the comments stand in one column.
    void line(const std::string& text, const std::string& comment);
    void guessed(const std::string& what) { guessed_.push_back(what); }
    void check(const std::string& what) { checks_.push_back(what); }

    const std::string& text() const { return text_; }
    const std::vector<std::string>& guesses() const { return guessed_; }
    const std::vector<std::string>& checks() const { return checks_; }

private:
    std::string text_;
    std::vector<std::string> guessed_;
    std::vector<std::string> checks_;
};

}  // namespace onesetup
