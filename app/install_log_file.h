// The log of an unattended install (/LOG=): the status lines the window would
// have shown, each with its local time, in a UTF-8 file that administrators
// read with any tool. Lines are written as they come, so a deployment that
// fails or is cut short leaves what happened up to then.
#pragma once

#include <string_view>

#include "core/gbk_text.h"
#include "core/handles.h"

namespace onesetup {

class InstallLogFile {
public:
    // No file: every line goes nowhere.
    InstallLogFile() = default;
    // Creates or empties the file at path, making its missing folders first.
    // A link, a file with a second name or a way through a link is refused and
    // nothing is written there (core/own_file.h). Check with isOpen().
    explicit InstallLogFile(std::wstring_view path);

    bool isOpen() const { return static_cast<bool>(file_); }
    // Why the file could not be opened, in the installer's words; empty when open.
    const GbkText& refusal() const { return refusal_; }
    // Writes that reason (UTF-8, one line) to the standard error a script
    // redirected, if any: the log itself is the one place it cannot go.
    void reportRefusal() const;
    // "YYYY-MM-DD hh:mm:ss <line>" and a line break.
    void write(const GbkText& line);

private:
    WinHandle file_;
    GbkText refusal_;
};

}  // namespace onesetup
