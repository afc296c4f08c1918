// Running another program, such as a signing tool, without a shell: the
// arguments reach it exactly as given, whatever characters they hold. It
// reads nothing (its input is empty, so a password prompt fails at once
// instead of waiting unseen), and what it writes to its output and error
// streams is collected for the caller to show.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace onesetup {

struct ProgramRun {
    bool started = false;
    std::string startProblem;  // why it did not start, when it did not
    // How it ended: an exit code, or a description such as "killed by signal 9".
    std::optional<int> exitCode;
    std::string ending;
    std::string output;  // its output and error streams, interleaved as written

    bool succeeded() const { return started && exitCode == 0; }
};

// arguments[0] is the program, looked up in PATH when it holds no slash
// (on Windows, as CreateProcess looks it up). UTF-8 throughout.
ProgramRun runProgram(const std::vector<std::string>& arguments);

// The arguments as one line for messages, each quoted when it holds a space
// or a quote, so that the line shows where each one ends.
std::string commandLineForMessages(const std::vector<std::string>& arguments);

#ifdef _WIN32
// The command line CreateProcess gets: each argument quoted so that the
// C runtime's and CommandLineToArgvW's rules give it back exactly.
std::wstring windowsCommandLine(const std::vector<std::wstring>& arguments);
#endif

}  // namespace onesetup
