#include "archive/zip_file_io.h"

#include <new>

#include "archive/file_handle.h"

namespace onesetup {

namespace {

struct ArchiveStream {
    HANDLE handle;
    bool failed;
};

ArchiveStream* streamOf(voidpf stream) { return static_cast<ArchiveStream*>(stream); }

voidpf ZCALLBACK openHandle(voidpf, const void* path, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    auto* file = static_cast<FileHandle*>(const_cast<void*>(path));
    if (!file || !*file) return nullptr;
    auto* stream = new (std::nothrow) ArchiveStream{INVALID_HANDLE_VALUE, false};
    if (stream) stream->handle = file->release();
    return stream;
}

uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buffer, uLong size) {
    DWORD done = 0;
    if (!ReadFile(streamOf(stream)->handle, buffer, size, &done, nullptr)) {
        streamOf(stream)->failed = true;
        return 0;
    }
    return done;
}

uLong ZCALLBACK writeStream(voidpf, voidpf stream, const void*, uLong) {
    streamOf(stream)->failed = true;  // the archive is opened for reading only
    return 0;
}

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream) {
    LARGE_INTEGER position{};
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(streamOf(stream)->handle, zero, &position, FILE_CURRENT)) {
        streamOf(stream)->failed = true;
        return static_cast<ZPOS64_T>(-1);
    }
    return static_cast<ZPOS64_T>(position.QuadPart);
}

long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    DWORD method = FILE_BEGIN;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: method = FILE_BEGIN; break;
        case ZLIB_FILEFUNC_SEEK_CUR: method = FILE_CURRENT; break;
        case ZLIB_FILEFUNC_SEEK_END: method = FILE_END; break;
        default: return -1;
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(streamOf(stream)->handle, distance, nullptr, method)) {
        streamOf(stream)->failed = true;
        return -1;
    }
    return 0;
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
