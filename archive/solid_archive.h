// A solid 7z archive, in memory (a package's archive section) or read
// through a function (the installer's archive file, read a chunk at a time,
// so that a large one takes no address space of its size): its entries as
// the LZMA SDK's reader reads the header, and their data unpacked in order
// through the SDK's LZMA2 decoder and x86 branch filter, or its BCJ2 decoder
// fed from four streams (each read from its own place in the archive), a
// chunk at a time, each file's CRC-32 compared. The installer and the packer read solid
// archives through this one class. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_metadata.h"
#include "core/byte_set.h"

namespace onesetup {

namespace solid {  // the decoder's parts (archive/solid_archive.cpp)
struct PackedInput;
struct Unpacker;
}  // namespace solid

struct SolidEntry {
    std::u16string name;           // as stored: UTF-16, "/" or "\" between folders
    bool folder = false;
    std::uint64_t size = 0;
    std::uint32_t attributes = 0;  // Windows attribute bits; the folder bit set for a folder
    bool hasWriteTime = false;
    FileTime writeTime = 0;
    bool hasCrc = false;
    std::uint32_t crc = 0;
};

// The entry's name as a ZIP archive would hold it, which is how every reader
// of solid archives hands it on: "/" between folders (a stored "\" too), and
// a folder's name ending in "/".
std::u16string zipStyleName(const SolidEntry& entry);

class SolidArchive {
public:
    // Reads the header: its CRC-32, its structure, that every folder is one
    // the installer unpacks (LZMA2 alone, under the x86 branch filter, or as
    // BCJ2's main stream in the layout 7-Zip writes) and
    // that the packed data lie inside the bytes. Nothing is decoded yet.
    // Reads size bytes at offset into out; false when it cannot.
    using Reader = std::function<bool(std::uint64_t offset, void* out, std::size_t size)>;
    SolidArchive(std::uint64_t size, Reader reader);
    explicit SolidArchive(ByteSet bytes);
    ~SolidArchive();
    SolidArchive(const SolidArchive&) = delete;
    SolidArchive& operator=(const SolidArchive&) = delete;

    bool opened() const { return opened_; }
    // Why the archive is refused, for the packer's messages ("" when it is not).
    const std::string& problem() const { return problem_; }
    const std::vector<SolidEntry>& entries() const { return entries_; }
    std::uint64_t packedSize() const { return packedSize_; }
    std::uint64_t unpackedSize() const { return unpackedSize_; }
    // The filter the folders run under (None when they differ).
    enum class Filter { None, X86, Bcj2 };
    Filter filter() const { return filter_; }

    // The packed data match the CRC-32 the header gives for them; an archive
    // whose header gives none fails. A damaged or cut archive is found here
    // without decoding anything.
    bool checkPackedData();

    // Unpacks entry `index` (a file) into sink, chunk by chunk, and compares
    // its size and CRC-32; the last file of a folder also needs the stream's
    // end where the header puts it. Files are taken most cheaply in their
    // order: a later one decodes the data in between, an earlier one starts
    // its folder again. False, with a problem, when the data are damaged or
    // sink answers false.
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    bool unpack(std::size_t index, const Sink& sink);

private:
    struct Decoder;
    bool fail(std::string problem);
    bool startFolder(std::uint32_t folder);
    bool produce(std::uint64_t count, const Sink* sink, std::uint32_t& crc);
    bool finishFolder();
    bool decodeSome(solid::Unpacker& u, std::uint8_t* out, std::size_t room, std::size_t& got);
    bool finishUnpacker(solid::Unpacker& u);
    bool feedBcj2(unsigned stream);
    bool decodeBcj2();
    bool readInput(solid::PackedInput& input);

    void open();
    bool readAt(std::uint64_t offset, void* out, std::size_t size);

    ByteSet bytes_;  // the archive when it is held in memory
    std::uint64_t size_ = 0;
    Reader reader_;
    bool opened_ = false;
    std::string problem_;
    std::vector<SolidEntry> entries_;
    std::uint64_t packedSize_ = 0;
    std::uint64_t unpackedSize_ = 0;
    Filter filter_ = Filter::None;
    std::unique_ptr<Decoder> decoder_;  // the SDK's database and the folder being unpacked
};

}  // namespace onesetup
