#include "archive/zip_file_io.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/handles.h"

namespace onesetup {

namespace {

// The library reads headers a byte at a time; those small reads are served
// from a short window of the file, while data reads (16 KiB) go straight to
// the file. The window holds at most this many bytes of the archive.
constexpr DWORD windowSize = 1024;

struct ArchiveStream {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool failed = false;
    ULONGLONG position = 0;     // where the library believes it reads
    ULONGLONG windowStart = 0;  // file offset of window[0]
    DWORD windowLength = 0;
    char window[windowSize];
};

ArchiveStream* streamOf(voidpf stream) { return static_cast<ArchiveStream*>(stream); }

// Reads at offset straight from the file; the bytes read, 0 on failure.
DWORD readAt(ArchiveStream& s, ULONGLONG offset, void* buffer, DWORD size) {
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    DWORD done = 0;
    if (!SetFilePointerEx(s.handle, distance, nullptr, FILE_BEGIN) ||
        !ReadFile(s.handle, buffer, size, &done, nullptr)) {
        s.failed = true;
        return 0;
    }
    return done;
}

voidpf ZCALLBACK openHandle(voidpf, const void* path, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    auto* file = static_cast<WinHandle*>(const_cast<void*>(path));
    if (!file || !*file) return nullptr;
    auto* stream = new (std::nothrow) ArchiveStream;
    if (stream) stream->handle = file->release();
    return stream;
}

uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buffer, uLong size) {
    ArchiveStream& s = *streamOf(stream);
    DWORD done = 0;
    if (size >= windowSize) {
        done = readAt(s, s.position, buffer, size);
    } else {
        const bool inWindow = s.position >= s.windowStart && s.position + size <= s.windowStart + s.windowLength;
        if (!inWindow) {
            s.windowStart = s.position;
            s.windowLength = readAt(s, s.position, s.window, windowSize);
        }
        const ULONGLONG skip = s.position - s.windowStart;
        done = static_cast<DWORD>(std::min<ULONGLONG>(size, s.windowLength > skip ? s.windowLength - skip : 0));
        std::memcpy(buffer, s.window + skip, done);
    }
    s.position += done;
    return done;
}

uLong ZCALLBACK writeStream(voidpf, voidpf stream, const void*, uLong) {
    streamOf(stream)->failed = true;  // the archive is opened for reading only
    return 0;
}

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream) { return streamOf(stream)->position; }

long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    ArchiveStream& s = *streamOf(stream);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: s.position = offset; return 0;
        case ZLIB_FILEFUNC_SEEK_CUR: s.position += offset; return 0;
        case ZLIB_FILEFUNC_SEEK_END: {
            LARGE_INTEGER size{};
            if (!GetFileSizeEx(s.handle, &size)) {
                s.failed = true;
                return -1;
            }
            s.position = static_cast<ULONGLONG>(size.QuadPart) + offset;
            return 0;
        }
        default: return -1;
    }
}

int ZCALLBACK closeStream(voidpf, voidpf stream) {
    CloseHandle(streamOf(stream)->handle);
    delete streamOf(stream);
    return 0;
}

int ZCALLBACK streamError(voidpf, voidpf stream) { return streamOf(stream)->failed ? 1 : 0; }

}  // namespace

zlib_filefunc64_def handleFileFunctions() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openHandle;
    functions.zread_file = readStream;
    functions.zwrite_file = writeStream;
    functions.ztell64_file = tellStream;
    functions.zseek64_file = seekStream;
    functions.zclose_file = closeStream;
    functions.zerror_file = streamError;
    functions.opaque = nullptr;
    return functions;
}

}  // namespace onesetup
