#include "install/processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include <optional>
#include <string>

#include "core/handles.h"
#include "core/system_text.h"

namespace onesetup {
namespace {

// The full path of the process's program; nothing when it cannot be read or
// has characters GBK cannot hold.
std::optional<GbkText> imagePathOf(std::uint32_t processId) {
    const WinHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) return std::nullopt;
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, &path[0], &length)) return std::nullopt;
    return gbkTextFromWide(std::wstring_view(path.data(), length));
}

}  // namespace

std::vector<ProcessEntry> endListedProcesses(const GbkText& killList, std::uint32_t ownProcessId) {
    // One snapshot, taken before anything is ended.
    const std::vector<ProcessEntry> processes = listProcesses();
    std::vector<ProcessEntry> ended;
    for (const GbkText& name : splitText(killList, ",")) {
        for (const ProcessEntry& process : processes) {
            if (compareText(process.exeFileName, name) != 0) continue;
            if (process.processId == ownProcessId) continue;
            ProcessEntry entry = process;
            entry.imagePath = imagePathOf(process.processId).value_or(process.exeFileName);
            if (endProcess(process.processId) == 1) ended.push_back(entry);
        }
    }
    return ended;
}

std::vector<ProcessEntry> listProcesses() {
    std::vector<ProcessEntry> processes;
    WinHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return processes;
    PROCESSENTRY32W entry;
    ZeroMemory(&entry, sizeof entry);
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        // A name GBK cannot hold is in no kill list: such a process is left out
        // rather than listed under a name that might match another one.
        const std::optional<GbkText> name = gbkTextFromWide(entry.szExeFile);
        if (name) processes.push_back({entry.th32ProcessID, *name});
    }
    return processes;
}

std::int32_t endProcess(std::uint32_t processId) {
    WinHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    if (!process) return 0;
    return TerminateProcess(process.get(), 0) ? 1 : 0;
}

}  // namespace onesetup
