/*
 * Serves a ZipMemory's bytes to minizip as a read-only file. zipMemoryFunctions puts the
 * ZipMemory's address in opaque, memoryOpen hands that same object back as the stream, and read,
 * tell and seek then share its one position. Writes report zero bytes, and close and error do
 * nothing, so the ZipMemory stays with its caller.
 */
#include "archive/zip_memory.h"

#include <cstring>

namespace onesetup {
namespace {

voidpf ZCALLBACK memoryOpen(voidpf opaque, const void*, int mode) {
    return (mode & ZLIB_FILEFUNC_MODE_WRITE) ? nullptr : opaque;
}

uLong ZCALLBACK memoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* m = static_cast<ZipMemory*>(stream);
    const std::uint64_t available = m->bytes.size() > m->position ? m->bytes.size() - m->position : 0;
    const uLong n = available < size ? static_cast<uLong>(available) : size;
    if (n > 0) std::memcpy(buffer, m->bytes.data() + m->position, n);
    m->position += n;
    return n;
}

uLong ZCALLBACK memoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memoryTell(voidpf, voidpf stream) { return static_cast<ZipMemory*>(stream)->position; }

long ZCALLBACK memorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* m = static_cast<ZipMemory*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = m->position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = m->bytes.size(); break;
        default: return -1;
    }
    // The offset is compared with the room left rather than base + offset with the size, so a huge
    // offset cannot wrap: with 100 bytes at position 90, SEEK_CUR by 10 lands on the end and by 11
    // fails.
    if (offset > m->bytes.size() - base) return -1;  // base never exceeds the size
    m->position = base + offset;
    return 0;
}

int ZCALLBACK memoryClose(voidpf, voidpf) { return 0; }
int ZCALLBACK memoryError(voidpf, voidpf) { return 0; }

}  // namespace

zlib_filefunc64_def zipMemoryFunctions(ZipMemory& memory) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = memoryOpen;
    functions.zread_file = memoryRead;
    functions.zwrite_file = memoryWrite;
    functions.ztell64_file = memoryTell;
    functions.zseek64_file = memorySeek;
    functions.zclose_file = memoryClose;
    functions.zerror_file = memoryError;
    functions.opaque = &memory;
    return functions;
}

}  // namespace onesetup
