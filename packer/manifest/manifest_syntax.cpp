#include "packer/manifest/manifest_syntax.h"

#include "packer/host/text_encoding.h"

namespace onesetup {

namespace {

bool isBareKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Where the scanner stands, as TOML sees it.
enum class Place { Outside, Comment, BasicString, MultiLineBasicString, LiteralString, MultiLineLiteralString };

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    std::optional<ManifestSyntaxFault> run() {
        while (at_ < text_.size() && !fault_) step();
        return fault_;
    }

private:
    bool startsWith(std::string_view s) const { return text_.substr(at_, s.size()) == s; }
    char peek(std::size_t ahead) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }

    // Moves one byte on, counting lines and (UTF-8) characters.
    void advance() {
        if (text_[at_] == '\n') {
            ++line_;
            lineStart_ = at_ + 1;
        }
        ++at_;
    }
    void advance(std::size_t n) {
        while (n-- > 0 && at_ < text_.size()) advance();
    }

    void report(std::string message) {
        int column = 1;
        for (std::size_t i = lineStart_; i < at_; ++i) {
            if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
        }
        fault_ = ManifestSyntaxFault{line_, column, std::move(message)};
    }

    std::string characterHere() const {
        std::size_t length = 0;
        const std::optional<std::size_t> bad = firstInvalidUtf8(text_.substr(at_, 4));
        if (bad && *bad == 0) return "a byte that is not UTF-8";
        return describeCharacter(utf8DecodeAt(text_, at_, &length));
    }

    void step() {
        switch (place_) {
            case Place::Outside: return outside();
            case Place::Comment:
                if (text_[at_] == '\n')
                    place_ = Place::Outside;  // the line break itself is seen outside
                else
                    advance();
                return;
            case Place::BasicString: return insideString('"', false);
            case Place::LiteralString: return insideString('\'', false);
            case Place::MultiLineBasicString: return insideString('"', true);
            case Place::MultiLineLiteralString: return insideString('\'', true);
        }
    }

    void outside() {
        const char c = text_[at_];
        if (c == '\n') {
            if (open_.empty()) statementStart_ = true, inHeader_ = false;
            return advance();
        }
        if (c == ' ' || c == '\t' || c == '\r') return advance();
        if (!isAscii(c)) {
            return report(characterHere() + " can stand only inside a quoted string or a comment");
        }
        const bool atStatementStart = statementStart_;
        statementStart_ = false;
        if (c == '#') {
            place_ = Place::Comment;
        } else if ((c == '"' || c == '\'') && opensString()) {
            const bool multiLine = peek(1) == c && peek(2) == c;
            if (c == '"')
                place_ = multiLine ? Place::MultiLineBasicString : Place::BasicString;
            else
                place_ = multiLine ? Place::MultiLineLiteralString : Place::LiteralString;
            return advance(multiLine ? 3 : 1);
        } else if (c == '[' && open_.empty() && atStatementStart) {
            return tableHeader();
        } else if ((c == '[' || c == '{') && !inHeader_) {
            open_ += c;
        } else if (c == '}' && !inHeader_ && !open_.empty() && open_.back() == '[') {
            // Where an array expects a value the library takes "}" for one.
            return report("\"}\" closes no inline table: an array is open here");
        } else if ((c == ']' || c == '}') && !inHeader_ && !open_.empty()) {
            open_.pop_back();
        }
        advance();
    }

    // A quote opens a string only where a key or a value begins. Right after
    // another character ("2\"...") the library reads it as part of a bare
    // value, up to the next whitespace, comma or bracket, and tests each
    // character on the way: so it stays outside here too.
    bool opensString() const {
        if (at_ == 0) return true;
        const char before = text_[at_ - 1];
        return isBlank(before) || before == '=' || before == '[' || before == '{' || before == ',' || before == '.';
    }

    // "[name]" or "[[name]]": a key (bare or quoted) must follow the brackets.
    void tableHeader() {
        advance();
        if (peek(0) == '[') advance();
        while (peek(0) == ' ' || peek(0) == '\t') advance();
        const char c = peek(0);
        if (at_ < text_.size() && !isBareKeyCharacter(c) && c != '"' && c != '\'' && c != ']') {
            return report("a table header must begin with a key");
        }
        inHeader_ = true;
    }

    void insideString(char quote, bool multiLine) {
        const char c = text_[at_];
        if (!multiLine && (c == '\n' || c == quote)) {
            place_ = Place::Outside;
            if (c == quote) advance();  // an unclosed string is the library's to report
            return;
        }
        if (multiLine && startsWith(std::string(3, quote))) {
            advance(3);
            // Up to two more quotes belong to the string's text.
            for (int extra = 0; extra < 2 && peek(0) == quote; ++extra) advance();
            place_ = Place::Outside;
            return;
        }
        if (c == '\\' && quote == '"') {
            advance();
            if (!multiLine) {
                if (at_ < text_.size() && text_[at_] != '\n') advance();
                return;
            }
            // A line-ending backslash skips the whitespace and line breaks after it.
            const bool skipping = at_ < text_.size() && isBlank(text_[at_]);
            while (at_ < text_.size() && isBlank(text_[at_])) advance();
            if (at_ < text_.size() && !isAscii(text_[at_])) {
                return report(characterHere() +
                              " cannot follow a backslash (nor the whitespace after a "
                              "line-ending backslash) in a multi-line string: start the line with an ASCII "
                              "character or an escape such as \\u00E9");
            }
            if (!skipping && at_ < text_.size()) advance();  // the escaped character
            return;
        }
        advance();
    }

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
    std::size_t lineStart_ = 0;
    Place place_ = Place::Outside;
    std::string open_;            // the arrays ("[") and inline tables ("{") open, innermost last
    bool statementStart_ = true;  // only whitespace since the last line break outside them
    bool inHeader_ = false;
    std::optional<ManifestSyntaxFault> fault_;
};

}  // namespace

std::optional<ManifestSyntaxFault> findManifestSyntaxFault(std::string_view document) {
    return Scanner(document).run();
}

}  // namespace onesetup
