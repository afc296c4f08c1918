/*
 * Opens a 7z archive through the LZMA SDK's header reader over a bounds-checked read function,
 * checks each folder's coders and sizes, and lists the entries. It then hands out file data by
 * decoding each folder front to back through one chunk buffer. open runs from both constructors
 * and sets opened_ only when every check passes; checkPackedData and unpack refuse to work before
 * that. unpack positions a folder by restarting it or passing over bytes, and produce hands the
 * file's bytes to the sink. fail keeps the first problem for the caller.
 */
#include "archive/solid_archive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "7z.h"
#include "7zCrc.h"
#include "Bra.h"
#include "archive/seven_zip_format.h"
#include "archive/solid_archive_decoder.h"
#include "core/little_endian.h"

namespace onesetup {

namespace {

using namespace solid;

// The SDK's reader looks at the archive through this stream. Its header
// reading asks for a look at the next bytes now and then, which a buffer serves.
struct ReaderStream {
    ILookInStream vt;  // first, so the SDK's pointer to it is a pointer to the whole
    // Refers to reader_; the stream is a local of open() and lives only while SzArEx_Open runs.
    const SolidArchive::Reader& reader;
    std::uint64_t size;
    // Moved by skip, read and seek; look reads at it without moving it.
    std::uint64_t position = 0;
    // 16 KiB: look never hands out more than this at once, however much the SDK asks for.
    std::vector<Byte> lookBuffer = std::vector<Byte>(1 << 14);
};

// Valid because vt is the first member of a ReaderStream, and every pointer the SDK passes back is
// &stream.vt.
ReaderStream& streamOf(ILookInStreamPtr p) { return *reinterpret_cast<ReaderStream*>(const_cast<ILookInStream*>(p)); }

std::size_t available(const ReaderStream& s, std::size_t wanted) {
    // Caps a request at the bytes left after position, so a read near the end comes back short
    // instead of failing; at the end it gives 0.
    return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, s.size - s.position));
}

SRes look(ILookInStreamPtr p, const void** buffer, size_t* size) {
    ReaderStream& s = streamOf(p);
    *size = available(s, std::min(*size, s.lookBuffer.size()));
    // A zero-length look reads nothing but still hands back the buffer.
    if (*size != 0 && !s.reader(s.position, s.lookBuffer.data(), *size)) return SZ_ERROR_READ;
    *buffer = s.lookBuffer.data();
    return SZ_OK;
}

SRes skip(ILookInStreamPtr p, size_t offset) {
    ReaderStream& s = streamOf(p);
    // Skipping past the end fails; skipping exactly to it is allowed.
    if (offset > s.size - s.position) return SZ_ERROR_READ;
    s.position += offset;
    return SZ_OK;
}

SRes read(ILookInStreamPtr p, void* buffer, size_t* size) {
    ReaderStream& s = streamOf(p);
    *size = available(s, *size);
    if (*size != 0 && !s.reader(s.position, buffer, *size)) return SZ_ERROR_READ;
    s.position += *size;
    return SZ_OK;
}

SRes seek(ILookInStreamPtr p, Int64* position, ESzSeek origin) {
    ReaderStream& s = streamOf(p);
    // Any origin other than SET or CUR counts from the end.
    const Int64 base = origin == SZ_SEEK_SET ? 0 : origin == SZ_SEEK_CUR ? static_cast<Int64>(s.position)
                                                                        : static_cast<Int64>(s.size);
    const Int64 target = base + *position;
    // A target before the start or past the end fails; the end itself is allowed, and the new
    // position is reported back through the argument.
    if (target < 0 || static_cast<std::uint64_t>(target) > s.size) return SZ_ERROR_READ;
    s.position = static_cast<std::uint64_t>(target);
    *position = target;
    return SZ_OK;
}

// Codes not listed here get the generic damaged message.
std::string describeOpenError(SRes result) {
    switch (result) {
    case SZ_ERROR_CRC: return "its header does not match its CRC-32 (damaged)";
    case SZ_ERROR_INPUT_EOF: return "it ends before its header does (cut short)";
    case SZ_ERROR_UNSUPPORTED: return "it uses a method the installer does not unpack";
    case SZ_ERROR_MEM: return "its header does not fit in memory";
    case SZ_ERROR_NO_ARCHIVE: return "it is not a 7z archive";
    default: return "its header cannot be read (damaged)";
    }
}

// The attribute bits the installer knows; 7-Zip's other bits (a Unix mode
// above, its own flag 0x8000) mean nothing to Windows' file creation.
constexpr std::uint32_t knownAttributes = attributeReadOnly | attributeHidden | attributeSystem |
                                          attributeDirectory | attributeArchive | attributeNormal;


}  // namespace

// The SDK's header reader calls this for a header stored packed (7-Zip's
// default), which the packer never writes: such an archive is refused.
extern "C" SRes SzAr_DecodeFolder(const CSzAr*, UInt32, ILookInStreamPtr, UInt64, Byte*, size_t, ISzAllocPtr) {
    return SZ_ERROR_UNSUPPORTED;
}


// Example: a folder stored as "bin\tools" becomes "bin/tools/", and a folder with an empty name
// becomes "/".
std::u16string zipStyleName(const SolidEntry& entry) {
    std::u16string name = entry.name;
    std::replace(name.begin(), name.end(), u'\\', u'/');
    if (entry.folder && (name.empty() || name.back() != u'/')) name += u'/';
    return name;
}

// The header is read right away; a failure shows only through opened() and problem().
SolidArchive::SolidArchive(std::uint64_t size, Reader reader)
    : size_(size), reader_(std::move(reader)), decoder_(std::make_unique<Decoder>()) {
    open();
}

SolidArchive::SolidArchive(ByteSet bytes) : bytes_(std::move(bytes)), decoder_(std::make_unique<Decoder>()) {
    size_ = bytes_.size();
    // The lambda captures this and reads only inside bytes_. It compares size with what is left
    // after offset, so the check cannot overflow.
    reader_ = [this](std::uint64_t offset, void* out, std::size_t size) {
        if (offset > size_ || size > size_ - offset) return false;
        std::memcpy(out, bytes_.data() + offset, size);
        return true;
    };
    open();
}

bool SolidArchive::readAt(std::uint64_t offset, void* out, std::size_t size) {
    // Every read is bounded by size_ before the caller's reader sees it, so reader_ is never asked
    // for bytes past the end.
    return offset <= size_ && size <= size_ - offset && reader_(offset, out, size);
}

void SolidArchive::open() {
    // The SDK's CRC functions need their table before SzArEx_Open checks the header's CRC-32.
    CrcGenerateTable();
    Byte start[sevenzip::signatureHeaderSize];
    // The whole 32-byte signature header must be readable and carry the signature before the SDK
    // reads anything.
    if (!readAt(0, start, sizeof start) || !sevenzip::startsWithSignature(start, sizeof start)) {
        fail("it is not a 7z archive");
        return;
    }
    ReaderStream stream{{look, skip, read, seek}, reader_, size_};
    CSzArEx& db = decoder_->db;
    // On failure the SDK's code becomes the problem text through describeOpenError.
    const SRes result = SzArEx_Open(&db, &stream.vt, &allocator, &allocator);
    if (result != SZ_OK) {
        fail(describeOpenError(result));
        return;
    }
    for (std::uint32_t f = 0; f < db.db.NumFolders; ++f) {
        CSzFolder folder;
        // Each folder's coder description is the slice of CodersData between its offset and the
        // next folder's. It is parsed again here so that kindOf can judge it.
        CSzData coders{db.db.CodersData + db.db.FoCodersOffsets[f],
                       db.db.FoCodersOffsets[f + 1] - db.db.FoCodersOffsets[f]};
        const std::optional<FolderKind> kind =
            SzGetNextFolderItem(&folder, &coders) == SZ_OK ? kindOf(folder) : std::nullopt;
        if (!kind) {
            fail("it uses a method the installer does not unpack (LZMA2 alone, under the x86 filter or under BCJ2 only)");
            return;
        }
        if (*kind == FolderKind::Bcj2) {
            // BCJ2's output is its three unpacked inputs' bytes; the branch
            // targets come in fours.
            namespace b = sevenzip::bcj2;
            const UInt64* sizes = db.db.CoderUnpackSizes + db.db.FoToCoderUnpackSizes[f];
            const UInt64 total = sizes[b::filterCoder];
            const UInt64 main = sizes[b::mainCoder], calls = sizes[b::callCoder], jumps = sizes[b::jumpCoder];
            // Example: total 100 with main 60, calls 24 and jumps 16 passes; jumps 20 fails the
            // sum, and calls 26 fails the fours.
            if (main > total || calls > total - main || jumps != total - main - calls || calls % 4 != 0 ||
                jumps % 4 != 0) {
                fail("its BCJ2 streams' sizes do not add up (damaged)");
                return;
            }
        }
        const Filter filter = *kind == FolderKind::Lzma2 ? Filter::None
                              : *kind == FolderKind::Lzma2X86 ? Filter::X86
                                                               : Filter::Bcj2;
        // The first folder sets filter_. A later folder with a different filter turns it to None,
        // and it stays None after that.
        filter_ = f == 0 || filter_ == filter ? filter : Filter::None;
    }
    // The SDK keeps the packed streams before the header; they must lie in the bytes too.
    packedSize_ = db.db.NumPackStreams == 0 ? 0 : db.db.PackPositions[db.db.NumPackStreams];
    // dataPos is checked first, then packedSize_ against what is left after it, so neither sum can
    // overflow.
    if (db.dataPos > size_ || packedSize_ > size_ - db.dataPos) {
        fail("its packed data run past its end (cut short)");
        return;
    }
    std::vector<UInt16> name;
    for (std::uint32_t i = 0; i < db.NumFiles; ++i) {
        SolidEntry entry;
        // The first call gives the name's length in UTF-16 units, terminating zero included; the
        // second call fills it.
        name.resize(SzArEx_GetFileNameUtf16(&db, i, nullptr));
        SzArEx_GetFileNameUtf16(&db, i, name.data());
        // Drops that terminating zero; an empty result drops nothing.
        entry.name.assign(name.begin(), name.end() - (name.empty() ? 0 : 1));
        entry.folder = SzArEx_IsDir(&db, i);
        entry.size = SzArEx_GetFileSize(&db, i);
        // Without stored attributes an entry keeps 0, except a folder, which still gets the
        // directory bit below.
        if (SzBitWithVals_Check(&db.Attribs, i)) entry.attributes = db.Attribs.Vals[i] & knownAttributes;
        if (entry.folder) entry.attributes |= attributeDirectory;
        if (SzBitWithVals_Check(&db.MTime, i)) {
            entry.hasWriteTime = true;
            // The write time is a 64-bit value stored as High and Low 32-bit halves.
            entry.writeTime = static_cast<FileTime>(db.MTime.Vals[i].High) << 32 | db.MTime.Vals[i].Low;
        }
        if (SzBitWithVals_Check(&db.CRCs, i)) {
            entry.hasCrc = true;
            entry.crc = db.CRCs.Vals[i];
        }
        unpackedSize_ += entry.size;
        entries_.push_back(std::move(entry));
    }
    // Reached only when every check above has passed; each failure returns before it.
    opened_ = true;
}

SolidArchive::~SolidArchive() = default;

bool SolidArchive::fail(std::string problem) {
    // Only the first problem is kept, so a later failure that follows from it cannot hide it.
    // Returning false lets callers write return fail(...).
    if (problem_.empty()) problem_ = std::move(problem);
    return false;
}

bool SolidArchive::checkPackedData() {
    if (!opened_) return false;
    const CSzArEx& db = decoder_->db;
    // With no packed streams there is nothing to check.
    if (db.db.NumPackStreams == 0) return true;
    // The header lies where the signature header says (SzArEx_Open read it there).
    Byte start[sevenzip::signatureHeaderSize];
    if (!readAt(0, start, sizeof start)) return fail("it cannot be read");
    // The next header's offset lies at bytes 12 to 19 and its size at 20 to 27, each as low then
    // high 32-bit halves. The offset counts from the end of the 32-byte signature header.
    const std::uint64_t headerAt = sevenzip::signatureHeaderSize + (static_cast<std::uint64_t>(readLe32(start + 16)) << 32 | readLe32(start + 12));
    const std::uint64_t headerSize = static_cast<std::uint64_t>(readLe32(start + 24)) << 32 | readLe32(start + 20);
    // No header of the packer's comes near 64 MiB (65,535 entries' names and times).
    if (headerAt > size_ || headerSize > size_ - headerAt) return fail("its header runs past its end");
    if (headerSize > (64u << 20)) return fail("its header is larger than the installer reads");
    std::vector<Byte> header(static_cast<std::size_t>(headerSize));
    if (!readAt(headerAt, header.data(), header.size())) return fail("its header cannot be read");
    // packedStreams reads the CRCs from the header's own bytes, and it must find one for each
    // packed stream the SDK counted.
    const auto info = sevenzip::packedStreams(header.data(), header.size());
    const auto* crcs = info ? &info->crcs : nullptr;
    if (!crcs || crcs->size() != db.db.NumPackStreams)
        return fail("its header gives no CRC-32 for the packed data");
    std::vector<Byte> chunk(chunkSize);
    for (std::uint32_t k = 0; k < db.db.NumPackStreams; ++k) {
        // Every packed stream needs a defined CRC; one missing fails the whole check.
        if (!(*crcs)[k]) return fail("its header gives no CRC-32 for the packed data");
        // Stream k runs from dataPos plus its cumulative position up to the next stream's. It is
        // read a chunk at a time, so a large stream is never held whole.
        std::uint64_t at = db.dataPos + db.db.PackPositions[k];
        const std::uint64_t end = db.dataPos + db.db.PackPositions[k + 1];
        std::uint32_t crc = CRC_INIT_VAL;
        while (at < end) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at));
            if (!readAt(at, chunk.data(), n)) return fail("its packed data cannot be read");
            crc = CrcUpdate(crc, chunk.data(), n);
            at += n;
        }
        if (CRC_GET_DIGEST(crc) != *(*crcs)[k]) return fail("its packed data do not match their CRC-32 (damaged)");
    }
    return true;
}

// Hands out the folder's next `count` bytes to sink (or passes over them
// without one), adding them to crc.
bool SolidArchive::produce(std::uint64_t count, const Sink* sink, std::uint32_t& crc) {
    Decoder& d = *decoder_;
    while (count > 0) {
        // Once everything ready has been handed out, a BCJ2 folder refills through decodeBcj2 and
        // the loop tries again.
        if (d.begin == d.converted && d.kind == FolderKind::Bcj2) {
            if (!decodeBcj2()) return false;
            continue;
        }
        if (d.begin == d.converted) {
            // Keep what waits for the filter, decode more behind it.
            std::memmove(d.buffer.data(), d.buffer.data() + d.converted, d.filled - d.converted);
            d.filled -= d.converted;
            d.begin = d.converted = 0;
            // The files' sizes add up to the folder's (the SDK's reader sees to
            // it), so asking past its end is no archive's doing.
            const std::size_t room =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize - d.filled, d.folderSize - d.decoded));
            // No room and nothing kept means the folder is fully decoded, yet more bytes are asked
            // for.
            if (room == 0 && d.filled == 0) return fail("a file runs past its folder's end");
            std::size_t got = 0;
            if (room > 0 && !decodeSome(d.main, d.buffer.data() + d.filled, room, got)) return false;
            // LZMA2's output may end (its size in the header) before the folder's.
            if (room > 0 && got == 0) return fail("its packed data end before the size its header gives (damaged)");
            d.filled += got;
            d.decoded += got;
            // Plain LZMA2 needs no filter, and at the folder's end no later bytes will come, so
            // everything filled is ready.
            if (d.kind == FolderKind::Lzma2 || d.decoded == d.folderSize) {
                // At the end the filter's last few bytes stay as they are.
                if (d.kind == FolderKind::Lzma2X86) {
                    // pc is the folder offset of the buffer's first byte: decoded counts all bytes
                    // out so far, filled those still in the buffer. Example: decoded 200000 with
                    // 65536 filled gives pc 134464.
                    const std::uint32_t pc = static_cast<std::uint32_t>(d.decoded - d.filled);
                    z7_BranchConvSt_X86_Dec(d.buffer.data(), d.filled, pc, &d.filterState);
                }
                d.converted = d.filled;
            } else {
                const std::uint32_t pc = static_cast<std::uint32_t>(d.decoded - d.filled);
                // The filter returns where its conversion stopped; the bytes after that point wait
                // to be converted together with the next ones.
                const Byte* end = z7_BranchConvSt_X86_Dec(d.buffer.data(), d.filled, pc, &d.filterState);
                d.converted = static_cast<std::size_t>(end - d.buffer.data());
            }
            continue;
        }
        // Hands out no more than is asked for or ready. The CRC covers passed-over bytes too, and
        // unpack throws that CRC away.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, d.converted - d.begin));
        const Byte* data = d.buffer.data() + d.begin;
        crc = CrcUpdate(crc, data, n);
        // A null sink means passing over; a sink answering false stops the file with a problem.
        if (sink != nullptr && !(*sink)(data, n)) return fail("the unpacked data could not be written");
        d.begin += n;
        // produced is the folder offset that unpack compares a file's offset with.
        d.produced += n;
        count -= n;
    }
    return true;
}

bool SolidArchive::unpack(std::size_t index, const Sink& sink) {
    // Folders and out-of-range indexes are refused alike.
    if (!opened_ || index >= entries_.size() || entries_[index].folder) return fail("no such file in the archive");
    const SolidEntry& entry = entries_[index];
    Decoder& d = *decoder_;
    std::uint32_t crc = CRC_INIT_VAL;
    if (entry.size > 0) {
        const std::uint32_t f = d.db.FileToFolder[index];
        // offset is the file's place within its folder: its unpack position less that of the
        // folder's first file.
        const std::uint64_t offset = d.db.UnpackPositions[index] - d.db.UnpackPositions[d.db.FolderToFile[f]];
        // Restarts when another folder is open (folder is -1 before the first) or when the file
        // lies behind what was already produced. A later file in the same folder continues from
        // where the last one stopped.
        if ((d.folder != f || offset < d.produced) && !startFolder(f)) return false;
        std::uint32_t passed = CRC_INIT_VAL;
        // The bytes in between are decoded and discarded, and their CRC goes into a throwaway
        // value.
        if (offset > d.produced && !produce(offset - d.produced, nullptr, passed)) return false;
        if (!produce(entry.size, &sink, crc)) return false;
        // After the folder's last byte, finishFolder checks that the stream ends where the header
        // says.
        if (d.produced == d.folderSize && !finishFolder()) return false;
    }
    // An empty file is compared too, against the CRC of no bytes; an entry without a CRC is not
    // checked.
    if (entry.hasCrc && CRC_GET_DIGEST(crc) != entry.crc) return fail("a file's data do not match its CRC-32 (damaged)");
    return true;
}

}  // namespace onesetup

