#include "archive/archive_sizes.h"

#include <minizip/unzip.h>

#include <cstring>
#include <string>

namespace onesetup {
namespace {

// minizip's file functions over the bytes in memory, read only.
struct Memory {
    const ByteSet* bytes;
    std::uint64_t position;
};

voidpf ZCALLBACK memoryOpen(voidpf opaque, const void*, int mode) {
    return (mode & ZLIB_FILEFUNC_MODE_WRITE) ? nullptr : opaque;
}

uLong ZCALLBACK memoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* m = static_cast<Memory*>(stream);
    const std::uint64_t available = m->bytes->size() > m->position ? m->bytes->size() - m->position : 0;
    const uLong n = available < size ? static_cast<uLong>(available) : size;
    if (n > 0) std::memcpy(buffer, m->bytes->data() + m->position, n);
    m->position += n;
    return n;
}

uLong ZCALLBACK memoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memoryTell(voidpf, voidpf stream) { return static_cast<Memory*>(stream)->position; }

long ZCALLBACK memorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* m = static_cast<Memory*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = m->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = m->bytes->size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
    if (offset > m->bytes->size() - base) return -1;
    m->position = base + offset;
    return 0;
}

int ZCALLBACK memoryClose(voidpf, voidpf) { return 0; }
int ZCALLBACK memoryError(voidpf, voidpf) { return 0; }

}  // namespace

std::optional<std::vector<EntrySize>> archiveEntrySizes(const ByteSet& archive) {
    Memory memory{&archive, 0};
    zlib_filefunc64_def functions{};
    functions.zopen64_file = memoryOpen;
    functions.zread_file = memoryRead;
    functions.zwrite_file = memoryWrite;
    functions.ztell64_file = memoryTell;
    functions.zseek64_file = memorySeek;
    functions.zclose_file = memoryClose;
    functions.zerror_file = memoryError;
    functions.opaque = &memory;
    unzFile zip = unzOpen2_64(nullptr, &functions);
    if (zip == nullptr) return std::nullopt;
    std::vector<EntrySize> entries;
    bool readable = true;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        char name[512] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
            readable = false;
            break;
        }
        const std::string text(name);
        entries.push_back({GbkText::fromBytes(text), info.uncompressed_size, !text.empty() && text.back() == '/'});
    }
    unzClose(zip);
    if (!readable) return std::nullopt;
    return entries;
}

}  // namespace onesetup
