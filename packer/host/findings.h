// What the packer found wrong with its inputs: errors stop the packing,
// warnings only do so under --strict. Messages are UTF-8.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace onesetup {

enum class Severity { Warning, Error };

struct Finding {
    Severity severity = Severity::Error;
    std::string message;
};

class Findings {
public:
    void error(std::string message) { list_.push_back({Severity::Error, std::move(message)}); }
    void warning(std::string message) { list_.push_back({Severity::Warning, std::move(message)}); }

    // True when packing must stop: any error, or any warning under strict.
    bool blocking(bool strict) const {
        for (const Finding& f : list_) {
            if (f.severity == Severity::Error || strict) return true;
        }
        return false;
    }
    bool empty() const { return list_.empty(); }
    const std::vector<Finding>& all() const { return list_; }

private:
    std::vector<Finding> list_;
};

// A failure that ends a command at once (a file that cannot be read or
// written, a broken archive). The message is UTF-8 and complete.
class PackerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace onesetup
