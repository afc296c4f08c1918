// Ending the running processes named in the package's kill list before the
// archive is written. Forceful and silent; the installer never ends itself.
#pragma once

#include <cstdint>
#include <vector>

#include "core/gbk_text.h"

namespace onesetup {

struct ProcessEntry {
    std::uint32_t processId = 0;
    GbkText exeFileName;  // file name with extension, no folder, as the snapshot reports it
    GbkText imagePath;    // of an ended process: its program's full path (its name when that cannot be told)
};

// Splits the list on "," and ends every process of the one snapshot whose
// executable name equals a name byte for byte, except ownProcessId (the
// installer itself). The processes the platform agreed to end.
std::vector<ProcessEntry> endListedProcesses(const GbkText& killList, std::uint32_t ownProcessId);

// The running processes in the order the platform reports them; empty when
// no snapshot can be taken.
std::vector<ProcessEntry> listProcesses();

// 1 when the platform accepted the termination request, else 0.
std::int32_t endProcess(std::uint32_t processId);

}  // namespace onesetup
