// Files for the packer: UTF-8 paths on every platform, whole files as shared
// read-only mappings, output written to a temporary file and moved into place
// only when complete, so a failed run leaves nothing behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/byte_set.h"

namespace onesetup {

namespace fs = std::filesystem;

fs::path pathFromUtf8(const std::string& utf8);
std::string pathToUtf8(const fs::path& path);

// The whole file as a ByteSet sharing a read-only mapping (empty for an empty
// file). Throws PackerError naming the file when it cannot be read.
ByteSet readWholeFile(const fs::path& path);

// Sets a file's or folder's modification time (seconds since 1970 UTC);
// false when the system refuses.
bool setWriteTime(const fs::path& path, std::int64_t seconds);

// The running program's own file.
fs::path currentExecutablePath();

// Where bytes go in order: a file, or the archive's part of the package
// being written.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const void* data, std::size_t size) = 0;
    // How many bytes were written so far.
    virtual std::uint64_t offset() const = 0;
};

// How an output file is made. Neither follows a link at the file's own name.
enum class Creation {
    Replace,  // a new file, or a file already there emptied; a link there is an error
    New,      // a new file only: anything already at the name (a link, a file) is an error
};

// A file being written; every write is checked. close() reports a failed flush.
class OutputFile : public ByteSink {
public:
    // Errors name the file as `shownAs` when it is given ("Setup.exe in the
    // folder /home/me/out"), else by its path.
    explicit OutputFile(const fs::path& path, Creation creation = Creation::Replace, const std::string& shownAs = "");
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;  // the file goes with it

    void write(const void* data, std::size_t size) override;
    void write(const ByteSet& bytes) { write(bytes.data(), bytes.size()); }
    std::uint64_t offset() const override { return offset_; }
    // Writes over bytes written earlier (a length known only at the end);
    // later writes go on at the end.
    void overwrite(std::uint64_t at, const void* data, std::size_t size);
    void close();

private:
    fs::path path_;
    std::string shownAs_;
    std::FILE* file_ = nullptr;
    std::uint64_t offset_ = 0;
};

// A file read from start to end in chunks; every read is checked.
class InputFile {
public:
    explicit InputFile(const fs::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Up to size bytes; 0 at the end of the file.
    std::size_t read(void* data, std::size_t size);
    // The file's size when it was opened.
    std::uint64_t size() const { return size_; }

private:
    fs::path path_;
    std::uint64_t size_ = 0;
#ifdef _WIN32
    std::FILE* file_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// A path beside `target` for a file that exists only while the run needs it:
// removed when this is destroyed, unless moved into place with commitTo().
class TemporaryFile {
public:
    TemporaryFile(const fs::path& target, const std::string& suffix);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The path, for a caller that writes the file itself (a signing tool):
    // the file there is then removed at the end as one made by create().
    const fs::path& path() const;
    // The file, made new at path(): anything already there, a link planted
    // there among others, is an error. Errors name the target and its folder.
    OutputFile create();
    // Replaces target with this file (an existing file is overwritten; a link
    // at target is an error, never followed).
    void commitTo(const fs::path& target);

private:
    fs::path target_;
    fs::path path_;
    mutable bool owned_ = false;  // made by create() or its path handed out
    bool committed_ = false;
};

// "Setup.exe in the folder /home/me/out": how errors about an output name it.
std::string describeOutput(const fs::path& target);

// Writes a whole file through a temporary file beside it, moved into place
// when complete; a link at either name is an error.
void writeWholeFile(const fs::path& path, std::string_view bytes);

}  // namespace onesetup
