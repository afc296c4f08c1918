// The archive library's file functions over a file the reader opened itself
// through the ANSI functions, so that the reader decides the sharing.
#pragma once

#include <minizip/ioapi.h>

namespace onesetup {

// Functions for unzOpen2_64. Pass a WinHandle* where the library expects a
// path: the library's open takes the handle over, its close closes it.
zlib_filefunc64_def handleFileFunctions();

}  // namespace onesetup
