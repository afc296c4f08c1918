/*
 * File access for the packer: reading inputs whole through a memory map or in pieces, and writing
 * outputs through a temporary file renamed into place. readWholeFile maps the file into a ByteSet
 * that shares ownership of the mapping, and InputFile reads in sequence. For writing,
 * TemporaryFile names a sibling file, create() makes it only when nothing is at that name and
 * wraps it in an OutputFile, and commitTo renames it over the target. Until committed, the
 * temporary is registered with removedOnInterrupt and removed by the destructor. writeWholeFile
 * shows the order: create, write, close, commit. Failures are thrown as PackerError carrying the
 * shown path and the system's message.
 */
#include "packer/host/file_io.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "packer/host/findings.h"
#include "packer/host/interruption.h"
#ifdef _WIN32
#include "core/final_path.h"
#endif

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <utime.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace onesetup {

namespace {

// Must be read right after the failing call, before anything else changes errno or the last error.
std::string lastSystemError() {
#ifdef _WIN32
    return std::system_category().message(static_cast<int>(GetLastError()));
#else
    return std::strerror(errno);
#endif
}

// Part of temporary names, so concurrent runs writing the same target use different files.
unsigned long processId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

#ifdef _WIN32

// The view and the mapping object live exactly as long as the last ByteSet
// that shares them.
struct Mapping {
    HANDLE mapping = nullptr;
    const void* view = nullptr;
    // The view is unmapped before the mapping object is closed.
    ~Mapping() {
        if (view != nullptr) UnmapViewOfFile(view);
        if (mapping != nullptr) CloseHandle(mapping);
    }
};

// Closes the file on every exit, throws included; the mapping made from it stays valid after that.
struct FileHandle {
    HANDLE h;
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

ByteSet mapFile(const fs::path& path) {
    FileHandle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) throw PackerError("cannot read " + pathToUtf8(path) + ": " + lastSystemError());
    // Refuses pipes, consoles and other handles that are not disk files.
    if (GetFileType(file.h) != FILE_TYPE_DISK)
        throw PackerError("cannot read " + pathToUtf8(path) + ": not a regular file");
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.h, &size)) throw PackerError("cannot read " + pathToUtf8(path) + ": " + lastSystemError());
    // An empty file cannot be mapped, so it gives an empty ByteSet.
    if (size.QuadPart == 0) return ByteSet();
    // Only a 32-bit build can meet a file larger than SIZE_MAX.
    if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
        throw PackerError("cannot read " + pathToUtf8(path) + ": too large for this program's memory");
    }
    auto mapping = std::make_shared<Mapping>();
    // Sizes 0 and 0 map the whole file as it is now.
    mapping->mapping = CreateFileMappingW(file.h, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping->mapping != nullptr) mapping->view = MapViewOfFile(mapping->mapping, FILE_MAP_READ, 0, 0, 0);
    if (mapping->view == nullptr) throw PackerError("cannot map " + pathToUtf8(path) + ": " + lastSystemError());
    const auto* data = static_cast<const std::uint8_t*>(mapping->view);
    return ByteSet::view(mapping, data, static_cast<std::size_t>(size.QuadPart));
}

#else

struct Mapping {
    void* view = MAP_FAILED;
    // Kept for munmap, which needs the length mapped.
    std::size_t size = 0;
    ~Mapping() {
        if (view != MAP_FAILED) munmap(view, size);
    }
};

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens a regular file for reading. O_NONBLOCK: a FIFO given as an input
// would otherwise block open() until something writes to it; it is refused.
int openRegularFile(const fs::path& path, struct stat& st) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) throw PackerError("cannot read " + pathToUtf8(path) + ": " + lastSystemError());
    if (fstat(file.fd, &st) != 0) throw PackerError("cannot read " + pathToUtf8(path) + ": " + lastSystemError());
    if (S_ISDIR(st.st_mode)) throw PackerError("cannot read " + pathToUtf8(path) + ": it is a folder");
    if (!S_ISREG(st.st_mode)) {
        throw PackerError("cannot read " + pathToUtf8(path) + ": not a regular file (" +
                          (S_ISFIFO(st.st_mode) ? "a FIFO"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "a device") +
                          ")");
    }
    // O_NONBLOCK stays: it changes nothing for a regular file.
    const int fd = file.fd;
    // Ownership passes to the caller: -1 keeps the destructor from closing the descriptor
    // returned.
    file.fd = -1;
    return fd;
}

ByteSet mapFile(const fs::path& path) {
    struct stat st;
    FileDescriptor file{openRegularFile(path, st)};
    // mmap refuses a length of zero, so an empty file gives an empty ByteSet.
    if (st.st_size == 0) return ByteSet();
    auto mapping = std::make_shared<Mapping>();
    mapping->size = static_cast<std::size_t>(st.st_size);
    // A read-only private mapping; it stays valid after the descriptor is closed on return.
    mapping->view = mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (mapping->view == MAP_FAILED) throw PackerError("cannot map " + pathToUtf8(path) + ": " + lastSystemError());
    const auto* data = static_cast<const std::uint8_t*>(mapping->view);
    return ByteSet::view(mapping, data, mapping->size);
}

#endif

}  // namespace

fs::path pathFromUtf8(const std::string& utf8) { return fs::u8path(utf8); }

std::string pathToUtf8(const fs::path& path) {
    try {
        return path.u8string();
    } catch (const std::exception&) {  // a Windows name with a lone surrogate
        // Falls back to the native narrow form so a message can still show the name.
        return path.string();
    }
}

ByteSet readWholeFile(const fs::path& path) {
    std::error_code ec;
    // Checked first so a folder gets the same message on every platform; if the check itself
    // fails, mapFile reports the error.
    if (fs::is_directory(path, ec)) throw PackerError("cannot read " + pathToUtf8(path) + ": it is a folder");
    return mapFile(path);
}

bool setWriteTime(const fs::path& path, std::int64_t seconds) {
#ifdef _WIN32
    // Attribute access alone: works on folders and on read-only files too.
    FileHandle file{CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return false;
    // FILETIME counts 100-nanosecond ticks from 1601, 11644473600 seconds before 1970: seconds 0
    // gives 116444736000000000 ticks.
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000u;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return SetFileTime(file.h, nullptr, nullptr, &time) != 0;
#else
    // Sets both access and modification times to seconds.
    struct utimbuf times {
        static_cast<time_t>(seconds), static_cast<time_t>(seconds)
    };
    return utime(path.c_str(), &times) == 0;
#endif
}

fs::path currentExecutablePath() {
#ifdef _WIN32
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // A truncated result fills the buffer exactly, so n equal to the size means retry with
        // twice the room: 260, 520, 1040 and so on.
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return fs::path();
        if (n < buffer.size()) return fs::path(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    // An empty path when /proc/self/exe cannot be read.
    return fs::read_symlink("/proc/self/exe", ec);
#endif
}

namespace {

// A link (a symbolic link, a junction) at path itself, or a name there that
// leads elsewhere. Windows: the standard library does not see junctions or
// Wine's links; the system's final path does.
bool linkAt(const fs::path& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    // A path that cannot be made absolute counts as no link.
    if (ec) return false;
#ifdef _WIN32
    std::wstring target = full.native();
    for (wchar_t& c : target) {
        if (c == L'/') c = L'\\';
    }
    const std::size_t cut = target.find_last_of(L'\\');
    if (cut == std::wstring::npos) return false;
    // The folder is everything before the last backslash; with "C:\x" the cut is at 2 and the
    // folder becomes "C:\". Folder and full path go to meetsLinkBelow.
    const std::wstring folder = target.substr(0, cut == 2 ? 3 : cut);  // "C:\" keeps its backslash
    return meetsLinkBelow(folder, target);
#else
    struct stat st;
    // lstat does not follow the last component, so a symbolic link at the name itself is seen;
    // links in parent folders are not checked here.
    return lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
#endif
}

// The file made or opened for writing as creation says, never through a link
// at its own name; nothing, with errno / the last error set, when it cannot be.
#ifdef _WIN32
std::FILE* openForWriting(const fs::path& path, Creation creation, bool& link) {
    const std::wstring native = path.native();
    // Replace checks for a link first; New needs no check, since CREATE_NEW fails when anything is
    // at the name.
    if (creation == Creation::Replace && linkAt(path)) {
        link = true;
        return nullptr;
    }
    HANDLE h = CreateFileW(native.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           creation == Creation::New ? CREATE_NEW : OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    if (isReparsePoint(h) || GetFileType(h) != FILE_TYPE_DISK) {
        link = isReparsePoint(h);
        CloseHandle(h);
        // Reported as access denied so that lastSystemError gives a message; link tells the caller
        // which message to use.
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // OPEN_ALWAYS keeps an existing file's content; setting the end at position 0 empties it.
    if (!SetEndOfFile(h)) {
        CloseHandle(h);
        return nullptr;
    }
    // On success the descriptor owns h: closing it, or the FILE made from it, closes the handle.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

// Read right after a failed CREATE_NEW.
bool alreadyThere() {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}
#else
std::FILE* openForWriting(const fs::path& path, Creation creation, bool& link) {
    // O_NOFOLLOW: a link at the name is not opened; O_EXCL: nothing there may be.
    // O_NONBLOCK: a FIFO planted there does not hang the open; it is refused below.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                      (creation == Creation::New ? O_EXCL : O_TRUNC);
    // 0666 is narrowed by the process's umask.
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP means the name itself is a symbolic link.
        link = errno == ELOOP;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // A FIFO, device or other non-regular file is refused with EINVAL so the message still has
        // a reason.
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
}

bool alreadyThere() { return errno == EEXIST; }
#endif

std::string linkRefused(const std::string& shownAs, const fs::path& link) {
    return "cannot write " + shownAs + ": " + pathToUtf8(link.filename()) +
           " is a link; the packer does not write through links: remove it";
}

}  // namespace

// Gives e.g. "setup.exe in the folder /home/me/out"; when the path cannot be made absolute the
// folder is shown as given.
std::string describeOutput(const fs::path& target) {
    std::error_code ec;
    fs::path folder = fs::absolute(target, ec).parent_path();
    if (ec) folder = target.parent_path();
    return pathToUtf8(target.filename()) + " in the folder " + pathToUtf8(folder);
}

OutputFile::OutputFile(const fs::path& path, Creation creation, const std::string& shownAs)
    : path_(path), shownAs_(shownAs.empty() ? pathToUtf8(path) : shownAs) {
    bool link = false;
    file_ = openForWriting(path, creation, link);
    if (file_ != nullptr) return;
    // A link gets its own message; then, for New, a name already taken; else the system's reason.
    if (link) throw PackerError(linkRefused(shownAs_, path));
    if (creation == Creation::New && alreadyThere()) {
        throw PackerError("cannot write " + shownAs_ + ": " + pathToUtf8(path.filename()) +
                          " is already there (a link, or a file another run left); remove it");
    }
    throw PackerError("cannot write " + shownAs_ + ": " + lastSystemError());
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)), shownAs_(std::move(other.shownAs_)), file_(other.file_), offset_(other.offset_) {
    // Cleared so only the new object closes the stream.
    other.file_ = nullptr;
}

OutputFile::~OutputFile() {
    // Errors here are lost; close() is the way to learn whether buffered bytes reached the file.
    if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::write(const void* data, std::size_t size) {
    if (size == 0) return;
    if (file_ == nullptr || std::fwrite(data, 1, size, file_) != size) {
        throw PackerError("cannot write " + shownAs_ + ": " + lastSystemError());
    }
    // offset_ counts the bytes written and so marks the end that overwrite may not pass.
    offset_ += size;
}

void OutputFile::overwrite(std::uint64_t at, const void* data, std::size_t size) {
    // Only bytes already written can be replaced: with offset_ 100, at 96 and size 4 passes, at 98
    // and size 4 is refused.
    if (at + size > offset_) throw PackerError("cannot write " + shownAs_ + ": past the end written");
#ifdef _WIN32
    auto seek = [this](std::uint64_t to, int origin) {
        return _fseeki64(file_, static_cast<__int64>(to), origin) == 0;
    };
#else
    auto seek = [this](std::uint64_t to, int origin) { return fseeko(file_, static_cast<off_t>(to), origin) == 0; };
#endif
    // Seeking back to the end afterwards lets the next write append.
    if (file_ == nullptr || !seek(at, SEEK_SET) || std::fwrite(data, 1, size, file_) != size || !seek(0, SEEK_END)) {
        throw PackerError("cannot write " + shownAs_ + ": " + lastSystemError());
    }
}

void OutputFile::close() {
    if (file_ == nullptr) return;
    // fflush pushes buffered bytes out, so a failed write still in the buffer is caught here
    // rather than lost.
    const bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
    const bool closeFailed = std::fclose(file_) != 0;
    // Cleared before throwing, so the destructor does not close the stream a second time.
    file_ = nullptr;
    if (failed || closeFailed) throw PackerError("cannot write " + shownAs_ + ": " + lastSystemError());
}

InputFile::InputFile(const fs::path& path) : path_(path) {
#ifdef _WIN32
    file_ = _wfopen(path.c_str(), L"rb");
    if (file_ == nullptr) throw PackerError("cannot read " + pathToUtf8(path) + ": " + lastSystemError());
    struct _stat64 st;
    if (_fstat64(_fileno(file_), &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
#else
    struct stat st;
    // Folders, FIFOs, sockets and devices are refused as for mapFile.
    fd_ = openRegularFile(path, st);
    size_ = static_cast<std::uint64_t>(st.st_size);
#endif
}

InputFile::~InputFile() {
#ifdef _WIN32
    if (file_ != nullptr) std::fclose(file_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
}

// Returns fewer bytes than asked only at end of file; a read error throws.
std::size_t InputFile::read(void* data, std::size_t size) {
#ifdef _WIN32
    const std::size_t n = std::fread(data, 1, size, file_);
    if (n < size && std::ferror(file_))
        throw PackerError("cannot read " + pathToUtf8(path_) + ": " + lastSystemError());
    return n;
#else
    // Straight from the file, no stream buffer: every caller reads large pieces.
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n = ::read(fd_, static_cast<char*>(data) + total, size - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw PackerError("cannot read " + pathToUtf8(path_) + ": " + lastSystemError());
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    return total;
#endif
}

// The temporary sits beside the target so the final rename stays in one folder: out/setup.exe with
// suffix "part" in process 4242 gives out/setup.exe.part-4242.tmp. Nothing is created yet.
TemporaryFile::TemporaryFile(const fs::path& target, const std::string& suffix) : target_(target) {
    fs::path name = target.filename();
    name += pathFromUtf8("." + suffix + "-" + std::to_string(processId()) + ".tmp");
    path_ = target.parent_path() / name;
}

TemporaryFile::~TemporaryFile() {
    // Only a file this run made, or whose path it handed out to be written:
    // a link found planted at the name stays (removing it under Wine removes
    // what it leads to).
    if (!owned_ || committed_) return;
    // Unregistered before the removal below.
    removedOnInterrupt(path_, false);
    std::error_code ec;
    fs::remove(path_, ec);
}

const fs::path& TemporaryFile::path() const {
    // Handing out the path counts as owning the file, so it is registered for removal the first
    // time only.
    if (!owned_) removedOnInterrupt(path_, true);
    owned_ = true;
    return path_;
}

OutputFile TemporaryFile::create() {
    // Creation::New: a leftover or planted file at the temporary name is refused, never reused.
    OutputFile file(path_, Creation::New, describeOutput(target_));
    owned_ = true;
    // Registered only once the file exists and is this run's.
    removedOnInterrupt(path_, true);
    return file;
}

void TemporaryFile::commitTo(const fs::path& target) {
    // The move replaces what is at target and never follows a link there, but
    // a link there is the publisher's or someone else's: it is not replaced either.
    if (linkAt(target)) throw PackerError(linkRefused(describeOutput(target), target));
#ifdef _WIN32
    // Replaces an existing target in one step; the POSIX rename does the same.
    const bool moved = MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    const bool moved = std::rename(path_.c_str(), target.c_str()) == 0;
#endif
    if (!moved) throw PackerError("cannot write " + describeOutput(target) + ": " + lastSystemError());
    // The temporary name no longer exists, so the destructor has nothing to remove.
    committed_ = true;
    removedOnInterrupt(path_, false);
}

void writeWholeFile(const fs::path& path, std::string_view bytes) {
    // If any step throws, part's destructor removes the temporary and the target is left as it
    // was.
    TemporaryFile part(path, "part");
    OutputFile file = part.create();
    file.write(bytes.data(), bytes.size());
    file.close();
    part.commitTo(path);
}

}  // namespace onesetup
