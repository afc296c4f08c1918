#include "install/processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include "core/handles.h"

namespace onesetup {

// The snapshot's names must be ANSI bytes (the 296-byte entry of a 32-bit
// program): a build that maps PROCESSENTRY32 to its UTF-16 form (UNICODE
// defined) would compare the wrong bytes.
static_assert(sizeof(PROCESSENTRY32::szExeFile) == MAX_PATH, "the ANSI process entry");

void endListedProcesses(const GbkText& killList, std::uint32_t ownProcessId) {
    // One snapshot, taken before anything is ended.
    const std::vector<ProcessEntry> processes = listProcesses();
    for (const GbkText& name : splitText(killList, ",")) {
        for (const ProcessEntry& process : processes) {
            if (compareText(process.exeFileName, name) != 0) continue;
            if (process.processId == ownProcessId) continue;
            endProcess(process.processId);
        }
    }
}

std::vector<ProcessEntry> listProcesses() {
    std::vector<ProcessEntry> processes;
    WinHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return processes;
    PROCESSENTRY32 entry;
    ZeroMemory(&entry, sizeof entry);
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more; more = Process32Next(snapshot.get(), &entry)) {
        processes.push_back({entry.th32ProcessID, GbkText::fromBytes(entry.szExeFile, sizeof entry.szExeFile)});
    }
    return processes;
}

std::int32_t endProcess(std::uint32_t processId) {
    WinHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    if (!process) return 0;
    return TerminateProcess(process.get(), 0) ? 1 : 0;
}

}  // namespace onesetup
