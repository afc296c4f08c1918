// Which program the run-after command starts, found without handing an
// unquoted path to the platform.
//
// The command is a path relative to the target folder, optionally followed by
// a space and arguments, and it is not quoted. Given whole and unquoted to
// CreateProcess, the platform would try every space-separated prefix of
// the target folder + command in turn, so with a target folder such as
// C:\Program Files (x86)\ a C:\Program.exe planted by anyone would be started
// with the installer's rights. The same search is done here, but only over
// the prefixes that lie past the target folder.
#pragma once

#include <optional>

#include "core/gbk_text.h"

namespace onesetup {

struct ProgramLaunch {
    GbkText program;      // the executable's path: the application name
    GbkText commandLine;  // the program in double quotes, then the arguments unchanged
};

// The target folder + the shortest prefix of the command, cut at a space or tab
// (or its end), that names an existing file; a prefix whose file name has no
// extension is first tried with ".exe" appended, as the platform does.
// Nothing when no prefix names a file (an empty command included).
std::optional<ProgramLaunch> resolveRunAfterCommand(const GbkText& targetFolder, const GbkText& command);

}  // namespace onesetup
