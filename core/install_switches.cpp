#include "core/install_switches.h"

namespace onesetup {
namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

wchar_t lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// True when text starts with prefix, ASCII letters compared without case.
bool startsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

bool equalsNoCase(std::wstring_view text, std::wstring_view word) {
    return text.size() == word.size() && startsWithNoCase(text, word);
}

std::wstring_view trimBlanks(std::wstring_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// One pair of quotes around the whole value is taken off.
std::wstring_view unquoted(std::wstring_view value) {
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') return value.substr(1, value.size() - 2);
    return value;
}

// The next argument: up to a blank outside quotes. `rest` moves past it.
std::wstring_view nextArgument(std::wstring_view& rest) {
    rest = trimBlanks(rest);
    bool quoted = false;
    std::size_t end = 0;
    while (end < rest.size() && (quoted || !isBlank(rest[end]))) {
        if (rest[end] == L'"') quoted = !quoted;
        ++end;
    }
    const std::wstring_view argument = rest.substr(0, end);
    rest.remove_prefix(end);
    return argument;
}

}  // namespace

InstallSwitches parseInstallSwitches(std::wstring_view arguments) {
    InstallSwitches switches;
    std::wstring_view rest = arguments;
    for (;;) {
        rest = trimBlanks(rest);
        if (rest.empty()) break;
        // The folder is the rest of the line: it may hold blanks.
        if (startsWithNoCase(rest, L"/D=")) {
            switches.targetFolder = unquoted(trimBlanks(rest.substr(3)));
            if (switches.targetFolder.empty() && switches.unknown.empty()) switches.unknown = rest;
            break;
        }
        const std::wstring_view argument = nextArgument(rest);
        if (equalsNoCase(argument, L"/S")) {
            switches.silent = true;
        } else if (equalsNoCase(argument, L"/NORUN")) {
            switches.noRun = true;
        } else if (argument == L"/?") {
            switches.help = true;
        } else if (startsWithNoCase(argument, L"/LOG=") && argument.size() > 5) {
            switches.logFile = unquoted(argument.substr(5));
        } else if (switches.unknown.empty()) {
            switches.unknown = argument;
        }
    }
    return switches;
}

std::wstring_view argumentsOf(std::wstring_view commandLine) {
    std::size_t end = 0;
    if (!commandLine.empty() && commandLine.front() == L'"') {
        const std::size_t close = commandLine.find(L'"', 1);
        end = close == std::wstring_view::npos ? commandLine.size() : close + 1;
    } else {
        while (end < commandLine.size() && !isBlank(commandLine[end])) ++end;
    }
    return trimBlanks(commandLine.substr(end));
}

const SwitchDescription installSwitchTable[5] = {
    {"/S", "静默安装：不显示任何窗口，以退出代码报告结果。",
     "silent install: no window at all; the exit code tells the result"},
    {"/NORUN", "安装完成后不启动软件。", "do not start the program after the install"},
    {"/LOG=<file>", "把安装过程逐行写入该文件（UTF-8，每行带时间），须写在 /D= 之前。",
     "write the install's status lines, each with its time, to that file (UTF-8); before /D="},
    {"/D=<folder>", "安装到该文件夹；必须是最后一个参数，可以含空格，不需要引号。",
     "install into that folder; must be the last argument, may hold spaces, needs no quotes"},
    {"/?", "显示本说明。", "show these switches"},
};

}  // namespace onesetup
