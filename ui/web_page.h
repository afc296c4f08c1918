// Opening a web address: the shell's "open" verb, or the ".htm" class's open
// command as a fallback.
#pragma once

#include "core/gbk_text.h"

namespace onesetup {

// True when the address could be handed to a program.
bool navigateHyperlink(const GbkText& address);

// The fallback's command line: the open command cut at "\"%1\"" (or else at
// "%1"), then one space and the address.
GbkText fallbackCommandLine(const GbkText& openCommand, const GbkText& address);

}  // namespace onesetup
