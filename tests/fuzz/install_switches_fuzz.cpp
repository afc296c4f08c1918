// The installer's command line: any text an administrator's script or a
// deployment tool may pass. The bytes are read as the UTF-16 text the system
// hands over.
#include <string>

#include "core/install_switches.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace onesetup;

bool inside(std::wstring_view part, std::wstring_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring line;
    for (std::size_t i = 0; i + 1 < size; i += 2) line += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    const std::wstring_view arguments(line);
    const InstallSwitches s = parseInstallSwitches(arguments);
    fuzz::require(inside(s.targetFolder, arguments) && inside(s.programFolder, arguments) &&
                      inside(s.logFile, arguments) && inside(s.unknown, arguments),
                  "every value is a view into the arguments");
    fuzz::require((s.fault == SwitchFault::None) == s.unknown.empty(), "a refused line names what it refuses");
    fuzz::require(s.targetFolder.empty() || s.programFolder.empty(), "at most one folder switch is taken");
    for (const std::wstring_view folder : {s.targetFolder, s.programFolder}) {
        if (folder.empty()) continue;
        fuzz::require(isFullPath(folder), "a folder taken is a full path");
        // Given alone, a folder taken reads back as the same folder.
        const std::wstring again = (folder == s.targetFolder ? L"/D=" : L"/DIR=") + std::wstring(folder);
        const InstallSwitches alone = parseInstallSwitches(again);
        fuzz::require(alone.fault == SwitchFault::None, "a folder taken is taken again alone");
        fuzz::require(alone.targetFolder == s.targetFolder && alone.programFolder == s.programFolder,
                      "a folder taken reads back unchanged");
    }
    argumentsOf(arguments);
    return 0;
}
