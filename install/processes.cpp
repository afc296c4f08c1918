#include "install/processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include "core/installer_state.h"
#include "install/unique_handle.h"

namespace onesetup {

void endListedProcesses(const GbkText& killList) {
    // One snapshot, taken before anything is ended.
    const std::vector<ProcessEntry> processes = listProcesses();
    const std::uint32_t ownId = installerState().ownProcessId;
    for (const GbkText& name : splitText(killList, ",")) {
        for (const ProcessEntry& process : processes) {
            if (compareText(process.exeFileName, name) != 0) continue;
            if (process.processId == ownId) continue;
            endProcess(process.processId);
        }
    }
}

std::vector<ProcessEntry> listProcesses() {
    std::vector<ProcessEntry> processes;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return processes;
    PROCESSENTRY32 entry;
    ZeroMemory(&entry, sizeof entry);
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more; more = Process32Next(snapshot.get(), &entry)) {
        processes.push_back({entry.th32ProcessID, GbkText::fromBytes(entry.szExeFile, sizeof entry.szExeFile)});
    }
    return processes;
}

std::int32_t endProcess(std::uint32_t processId) {
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    if (!process.valid()) return 0;
    return TerminateProcess(process.get(), 0) ? 1 : 0;
}

}  // namespace onesetup
