#include "core/install_switches.h"

#include "core/folder_rules.h"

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

// The switches that take the rest of the line as their folder.
const std::wstring_view folderSwitches[] = {L"/D=", L"/DIR="};

// The folder switch text starts with, as text spells it (a view into text,
// like every value the parser gives), or an empty view.
std::wstring_view folderSwitchAt(std::wstring_view text) {
    for (std::wstring_view s : folderSwitches) {
        if (startsWithNoCase(text, s)) return text.substr(0, s.size());
    }
    return {};
}

// A word of ours that looks like a switch: the whole word for a flag, the
// part up to "=" for a switch with a value.
std::wstring_view switchName(std::wstring_view word) {
    if (!word.empty() && word.front() == L'"') word.remove_prefix(1);
    for (std::wstring_view flag : {L"/S", L"/NORUN", L"/RUN", L"/NOSHORTCUT", L"/ALLOWDOWNGRADE", L"/?"}) {
        if (equalsNoCase(word, flag) || (equalsNoCase(word.substr(0, flag.size()), flag) &&
                                         word.size() == flag.size() + 1 && word.back() == L'"'))
            return word.substr(0, flag.size());
    }
    for (std::wstring_view valued : {L"/LOG=", L"/D=", L"/DIR="}) {
        if (startsWithNoCase(word, valued)) return word.substr(0, valued.size());
    }
    return {};
}

// The first switch of ours that follows a blank in a folder's text: the
// folder must be the last argument, so what looks like a switch there was
// meant as one.
std::wstring_view switchInside(std::wstring_view folder) {
    for (std::size_t at = 0; at < folder.size(); ++at) {
        if (!isBlank(folder[at])) continue;
        std::wstring_view word = folder.substr(at + 1);
        std::size_t end = 0;
        while (end < word.size() && !isBlank(word[end])) ++end;
        const std::wstring_view name = switchName(word.substr(0, end));
        if (!name.empty()) return name;
    }
    return {};
}

void refuse(InstallSwitches& switches, SwitchFault fault, std::wstring_view named) {
    if (switches.fault != SwitchFault::None) return;
    switches.fault = fault;
    switches.unknown = named;
}

// Reads the folder of a folder switch: `argument` is the switch with its
// value and anything after it on the line.
void takeFolder(InstallSwitches& switches, std::wstring_view name, std::wstring_view argument,
                std::wstring_view value) {
    value = unquoted(trimBlanks(value));
    if (value.empty()) {
        refuse(switches, SwitchFault::UnknownSwitch, trimBlanks(argument));
        return;
    }
    if (const std::wstring_view inside = switchInside(value); !inside.empty()) {
        refuse(switches, SwitchFault::SwitchAfterFolder, inside);
        return;
    }
    if (!isFullPath(value)) {
        refuse(switches, SwitchFault::FolderNotFull, value);
        return;
    }
    switch (folderFault(value, !equalsNoCase(name, L"/D="))) {
        case FolderFault::None: break;
        case FolderFault::Stream: refuse(switches, SwitchFault::FolderStream, value); return;
        case FolderFault::DeviceName: refuse(switches, SwitchFault::FolderDeviceName, value); return;
        case FolderFault::DriveRoot: refuse(switches, SwitchFault::FolderDriveRoot, value); return;
    }
    (equalsNoCase(name, L"/D=") ? switches.targetFolder : switches.programFolder) = value;
}

bool isDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

bool isFullPath(std::wstring_view path) {
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'))
        return true;
    // \\server\share: both names present.
    if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\') return false;
    const std::size_t serverEnd = path.find(L'\\', 2);
    return serverEnd != std::wstring_view::npos && serverEnd > 2 && serverEnd + 1 < path.size() &&
           path[serverEnd + 1] != L'\\';
}

InstallSwitches parseInstallSwitches(std::wstring_view arguments) {
    InstallSwitches switches;
    std::wstring_view rest = arguments;
    bool folderGiven = false;
    for (;;) {
        rest = trimBlanks(rest);
        if (rest.empty()) break;
        // The folder is the rest of the line: it may hold blanks.
        if (const std::wstring_view name = folderSwitchAt(rest); !name.empty()) {
            if (folderGiven) refuse(switches, SwitchFault::SwitchAfterFolder, name);
            else takeFolder(switches, name, rest, rest.substr(name.size()));
            break;
        }
        const std::wstring_view argument = nextArgument(rest);
        // A whole argument in quotes, as deployment tools pass one that holds blanks.
        const std::wstring_view inner = argument.size() >= 2 && argument.front() == L'"' ? unquoted(argument) : argument;
        if (const std::wstring_view name = folderSwitchAt(inner); !name.empty()) {
            // Its closing quote ends the folder, so switches may follow it
            // (winget puts its own where it likes); a second folder may not.
            if (folderGiven) {
                refuse(switches, SwitchFault::SwitchAfterFolder, name);
                break;
            }
            folderGiven = true;
            takeFolder(switches, name, argument, inner.substr(name.size()));
            continue;
        }
        if (equalsNoCase(inner, L"/S")) {
            switches.silent = true;
        } else if (equalsNoCase(inner, L"/NORUN")) {
            switches.noRun = true;
        } else if (equalsNoCase(inner, L"/RUN")) {
            switches.run = true;
        } else if (equalsNoCase(inner, L"/NOSHORTCUT")) {
            switches.noShortcut = true;
        } else if (equalsNoCase(inner, L"/ALLOWDOWNGRADE")) {
            switches.allowDowngrade = true;
        } else if (inner == L"/?") {
            switches.help = true;
        } else if (startsWithNoCase(inner, L"/LOG=") && inner.size() > 5) {
            switches.logFile = unquoted(inner.substr(5));
        } else {
            refuse(switches, SwitchFault::UnknownSwitch, argument);
        }
    }
    // A refused line installs nowhere.
    if (switches.fault != SwitchFault::None) switches.targetFolder = switches.programFolder = {};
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

const SwitchDescription installSwitchTable[9] = {
    {"/S", "静默安装：不显示任何窗口，以退出代码报告结果。",
     "silent install: no window at all; the exit code tells the result"},
    {"/RUN", "静默安装完成后启动软件（默认不启动）。", "start the program after a silent install (it is not by default)"},
    {"/NORUN", "安装完成后不启动软件。", "do not start the program after the install"},
    {"/NOSHORTCUT", "不创建桌面快捷方式。", "make no desktop shortcut"},
    {"/ALLOWDOWNGRADE", "已安装更新的版本时，静默安装仍然安装这个较旧的版本。",
     "a silent install goes ahead although a newer version is installed"},
    {"/LOG=<file>", "把安装过程逐行写入该文件（UTF-8，每行带时间），须写在 /D= 之前。",
     "write the install's status lines, each with its time, to that file (UTF-8); before /D="},
    {"/D=<folder>",
     "安装到该文件夹之下的软件文件夹中；须为完整路径，必须是最后一个参数，可以含空格，不需要引号。",
     "install below that folder, into <folder>\\<the software's folder>; a full path, the last argument, may hold "
     "spaces, needs no quotes"},
    {"/DIR=<folder>", "把软件本身安装到该文件夹；须为完整路径，必须是最后一个参数，可以含空格。",
     "install the software itself into that folder; a full path, the last argument, may hold spaces"},
    {"/?", "显示本说明。", "show these switches"},
};

const ExitCodeDescription silentExitTable[9] = {
    {SilentExit::Installed, "安装成功", "installed", ""},
    {SilentExit::DamagedPackage, "安装包已损坏", "the package is damaged", "contactSupport"},
    {SilentExit::BadCommandLine, "命令行参数有误", "bad command line", "invalidParameter"},
    {SilentExit::FolderNotWritable, "目标文件夹无法写入", "the target folder cannot be written", "contactSupport"},
    {SilentExit::UnpackingFailed, "解压失败", "unpacking failed", "contactSupport"},
    {SilentExit::Cancelled, "已取消：进程被要求关闭", "cancelled: the process was asked to close", "cancelledByUser"},
    {SilentExit::DiskFull, "磁盘空间不足，没有写入任何文件", "not enough free space on the disk; nothing was written",
     "diskFull"},
    {SilentExit::UninstallerNotWritten, "文件已解压，但无法写入卸载程序或卸载信息（没有留下卸载信息）",
     "the files are unpacked, but the uninstaller or its entry could not be written (none is left)", "contactSupport"},
    {SilentExit::NewerVersionInstalled, "已安装更新的版本，没有安装（/ALLOWDOWNGRADE 可以强制安装）",
     "a newer version is installed; nothing was done (/ALLOWDOWNGRADE installs anyway)", "downgrade"},
};

}  // namespace onesetup
