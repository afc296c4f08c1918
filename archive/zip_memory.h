// A ZIP archive held in memory, read by minizip through file functions of
// its own: the installer's size check and the packer's archive reader both
// open archives this way. Portable.
#pragma once

#include <minizip/ioapi.h>

#include <cstdint>

#include "core/byte_set.h"

namespace onesetup {

// The archive bytes and minizip's reading position in them. minizip keeps
// this object's address: it must not move while the archive is open.
struct ZipMemory {
    ByteSet bytes;
    std::uint64_t position = 0;
};

// minizip's file functions over memory, read only (opening for writing fails).
zlib_filefunc64_def zipMemoryFunctions(ZipMemory& memory);

}  // namespace onesetup
