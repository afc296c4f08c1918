#include "archive/zip_file_io.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/handles.h"

namespace onesetup {

namespace {

// The library reads headers a byte at a time; those small reads are served
// from a short window of the file, while data reads (16 KiB) go straight to
// the file. A window holds at most this many bytes of the archive.
constexpr DWORD windowSize = 1024;

struct Window {
    ULONGLONG start = 0;  // file offset of bytes[0]
    DWORD length = 0;
    char bytes[windowSize];

    bool holds(ULONGLONG position, uLong size) const {
        return position >= start && position + size <= start + length;
    }
};

struct ArchiveStream {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool failed = false;
    ULONGLONG position = 0;  // where the library believes it reads
    // The walk reads an entry's record in the central directory, then its
    // local header far away, then the next record: with two windows, a miss
    // reloads the one nearer the position, so the central directory's window
    // stays while the other follows the local headers.
    Window windows[2];
};

ArchiveStream* streamOf(voidpf stream) { return static_cast<ArchiveStream*>(stream); }

// Reads at offset straight from the file; the bytes read, 0 on failure. A
// seek and a read: under Wine a read with its offset in an OVERLAPPED costs
// the server a request for every read, far more than the seek.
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

ULONGLONG distance(ULONGLONG a, ULONGLONG b) { return a > b ? a - b : b - a; }

// The window that holds size bytes at the position, loaded there if none does.
Window& windowFor(ArchiveStream& s, uLong size) {
    for (Window& window : s.windows) {
        if (window.holds(s.position, size)) return window;
    }
    Window& nearer = distance(s.windows[0].start, s.position) <= distance(s.windows[1].start, s.position)
                         ? s.windows[0]
                         : s.windows[1];
    nearer.start = s.position;
    nearer.length = readAt(s, s.position, nearer.bytes, windowSize);
    return nearer;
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
        Window& window = windowFor(s, size);
        const ULONGLONG skip = s.position - window.start;
        done = static_cast<DWORD>(std::min<ULONGLONG>(size, window.length > skip ? window.length - skip : 0));
        std::memcpy(buffer, window.bytes + skip, done);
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
