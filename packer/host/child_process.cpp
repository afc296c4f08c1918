/*
 * Runs a program directly, through CreateProcessW on Windows or posix_spawnp elsewhere, with
 * standard input from the null device and output and error both sent into one pipe. After starting
 * the child the parent drops its own writing end, so reading stops only when every writing end
 * held by the child is closed. Only then does it wait for the process and record the exit code, or
 * how else it ended, in a ProgramRun. On Windows the arguments are first joined into one command
 * line whose quoting the C runtime undoes; commandLineForMessages is for display only.
 */
#include "packer/host/child_process.h"

#ifdef _WIN32
#include <windows.h>

#include "core/handles.h"
#include "packer/host/text_encoding.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;
#endif

namespace onesetup {

std::string commandLineForMessages(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& a : arguments) {
        if (!line.empty()) line += ' ';
        // An argument is quoted when empty or holding a space, tab, double quote or apostrophe;
        // {"sign", "my file"} gives sign "my file".
        const bool quote = a.empty() || a.find_first_of(" \t\"'") != std::string::npos;
        if (!quote) {
            line += a;
            continue;
        }
        line += '"';
        for (char c : a) {
            if (c == '"' || c == '\\') line += '\\';
            line += c;
        }
        line += '"';
    }
    return line;
}

#ifdef _WIN32

// An argument with no space, tab, newline, vertical tab or quote goes as it is; an empty one
// becomes "".
std::wstring windowsCommandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& a : arguments) {
        if (!line.empty()) line += L' ';
        if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += a;
            continue;
        }
        // Backslashes are literal unless they precede a quote: then each is
        // doubled, and the quote escaped; the same before the closing quote.
        line += L'"';
        std::size_t backslashes = 0;
        for (wchar_t c : a) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            if (c == L'"') {
                // Backslashes before a quote are doubled and one more escapes the quote: a\"b (one
                // backslash) becomes "a\\\"b".
                line.append(2 * backslashes + 1, L'\\');
            } else {
                line.append(backslashes, L'\\');
            }
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, L'\\');
        line += L'"';
    }
    return line;
}

namespace {

// FormatMessageW allocates the text, freed here; when no text comes back the message is "error N".
// Trailing newlines and full stops are cut so it reads inside a sentence.
std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return utf16ToUtf8(std::u16string(message.begin(), message.end()));
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments) {
    ProgramRun run;
    std::vector<std::wstring> wide;
    for (const std::string& a : arguments) {
        const std::u16string u = utf8ToUtf16(a);
        wide.emplace_back(u.begin(), u.end());
    }
    std::wstring line = windowsCommandLine(wide);

    // Inheritable, so the pipe's writing end and NUL reach the child through the TRUE passed to
    // CreateProcessW.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    WinHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.receive(), writeEnd.receive(), &inherit, 0)) {
        run.startProblem = systemMessage(GetLastError());
        return run;
    }
    // Only the writing end is meant for the child; the reading end stays with this process.
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    // NUL as standard input: a program that reads input gets end of file at once.
    WinHandle nothing(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.get();
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    PROCESS_INFORMATION process{};
    // The command line is passed as a writable buffer since CreateProcessW may modify it;
    // CREATE_NO_WINDOW keeps a console program from opening a window.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
        run.startProblem = systemMessage(GetLastError());
        return run;
    }
    // Both handles are closed on every return below.
    const WinHandle processHandle(process.hProcess);
    const WinHandle threadHandle(process.hThread);
    if (!processHandle) {
        // Wine starts a Unix program so, and it cannot be waited for: its
        // output and its exit code would not be known.
        run.startProblem = "it started, but gave no process to wait for";
        return run;
    }
    run.started = true;
    writeEnd.reset();  // the child holds the only writing end now: reading ends when it exits
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) run.output.append(buffer, got);
    WaitForSingleObject(processHandle.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(processHandle.get(), &code);
    run.exitCode = static_cast<int>(code);
    run.ending = "exit code " + std::to_string(code);
    return run;
}

#else

namespace {

// A file descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// posix_spawn's file actions, destroyed when they go.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments) {
    ProgramRun run;
    // posix_spawnp needs argv[0], the program to look up.
    if (arguments.empty()) {
        run.startProblem = "no program given";
        return run;
    }
    int ends[2];
    // Both ends close on exec; the copies dup2 makes on descriptors 1 and 2 do not, so the child
    // keeps only those.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        run.startProblem = std::strerror(errno);
        return run;
    }
    Descriptor readEnd(ends[0]), writeEnd(ends[1]);
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1);
    posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 2);
    std::vector<char*> argv;
    // The pointers lead into arguments, which outlive the spawn; posix_spawnp takes non-const
    // pointers but does not change them.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(failed).
    const int failed = posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
    if (failed != 0) {
        run.startProblem = std::strerror(failed);
        return run;
    }
    run.started = true;
    writeEnd.reset();  // the child holds the only writing end now: reading ends when it exits
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(readEnd.get(), buffer, sizeof buffer);
        if (got > 0) {
            run.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    // Retried after a signal interrupts the wait, so the status belongs to the child.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
        run.ending = "exit code " + std::to_string(*run.exitCode);
    } else if (WIFSIGNALED(status)) {
        run.ending = "killed by signal " + std::to_string(WTERMSIG(status));
    } else {
        run.ending = "ended abnormally";
    }
    return run;
}

#endif

}  // namespace onesetup
