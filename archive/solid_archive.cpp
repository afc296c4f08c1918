#include "archive/solid_archive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "7z.h"
#include "7zCrc.h"
#include "Bcj2.h"
#include "Bra.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"
#include "archive/seven_zip_format.h"
#include "core/little_endian.h"

namespace onesetup {

namespace {

void* allocate(ISzAllocPtr, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void release(ISzAllocPtr, void* address) { std::free(address); }
const ISzAlloc allocator = {allocate, release};

// The SDK's reader looks at the archive through this stream. Its header
// reading asks for a look at the next bytes now and then, which a buffer serves.
struct ReaderStream {
    ILookInStream vt;  // first, so the SDK's pointer to it is a pointer to the whole
    const SolidArchive::Reader& reader;
    std::uint64_t size;
    std::uint64_t position = 0;
    std::vector<Byte> lookBuffer = std::vector<Byte>(1 << 14);
};

ReaderStream& streamOf(ILookInStreamPtr p) { return *reinterpret_cast<ReaderStream*>(const_cast<ILookInStream*>(p)); }

std::size_t available(const ReaderStream& s, std::size_t wanted) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, s.size - s.position));
}

SRes look(ILookInStreamPtr p, const void** buffer, size_t* size) {
    ReaderStream& s = streamOf(p);
    *size = available(s, std::min(*size, s.lookBuffer.size()));
    if (*size != 0 && !s.reader(s.position, s.lookBuffer.data(), *size)) return SZ_ERROR_READ;
    *buffer = s.lookBuffer.data();
    return SZ_OK;
}

SRes skip(ILookInStreamPtr p, size_t offset) {
    ReaderStream& s = streamOf(p);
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
    const Int64 base = origin == SZ_SEEK_SET ? 0 : origin == SZ_SEEK_CUR ? static_cast<Int64>(s.position)
                                                                        : static_cast<Int64>(s.size);
    const Int64 target = base + *position;
    if (target < 0 || static_cast<std::uint64_t>(target) > s.size) return SZ_ERROR_READ;
    s.position = static_cast<std::uint64_t>(target);
    *position = target;
    return SZ_OK;
}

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

constexpr std::size_t chunkSize = 1 << 16;

}  // namespace

// The SDK's header reader calls this for a header stored packed (7-Zip's
// default), which the packer never writes: such an archive is refused.
extern "C" SRes SzAr_DecodeFolder(const CSzAr*, UInt32, ILookInStreamPtr, UInt64, Byte*, size_t, ISzAllocPtr) {
    return SZ_ERROR_UNSUPPORTED;
}

namespace solid {

// A packed stream of the folder being unpacked, read from its place in the
// archive a chunk at a time.
struct PackedInput {
    std::uint64_t next = 0;  // where the part not read yet starts
    std::uint64_t left = 0;  // its size
    std::vector<Byte> bytes;
    std::size_t begin = 0, end = 0;  // read into bytes, not used yet
};

// An LZMA2 or LZMA coder of the folder: its packed input, its output's size
// and how much of it has come out.
struct Unpacker {
    bool lzma2 = true;
    CLzma2Dec lzma2Decoder;
    CLzmaDec lzmaDecoder;
    PackedInput input;
    std::uint64_t size = 0;
    std::uint64_t done = 0;

    Unpacker() {
        Lzma2Dec_CONSTRUCT(&lzma2Decoder);
        LzmaDec_CONSTRUCT(&lzmaDecoder);
    }
    ~Unpacker() {
        Lzma2Dec_Free(&lzma2Decoder, &allocator);
        LzmaDec_Free(&lzmaDecoder, &allocator);
    }
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    SRes decode(Byte* out, SizeT* outSize, SizeT* used, ELzmaFinishMode mode, ELzmaStatus* status) {
        const Byte* in = input.bytes.data() + input.begin;
        return lzma2 ? Lzma2Dec_DecodeToBuf(&lzma2Decoder, out, outSize, in, used, mode, status)
                     : LzmaDec_DecodeToBuf(&lzmaDecoder, out, outSize, in, used, mode, status);
    }
};

// A stream of branch targets on its way into the BCJ2 decoder, which takes
// them in whole fours: [0, handed) it has, [handed, valid) waits for the rest
// of its four.
struct Targets {
    Unpacker coder;
    std::vector<Byte> bytes;
    std::size_t handed = 0, valid = 0;
};

}  // namespace solid

namespace {

using namespace solid;

enum class FolderKind { Lzma2, Lzma2X86, Bcj2 };

// The layouts the installer unpacks: LZMA2 alone, LZMA2 under the x86 branch
// filter, and BCJ2's four streams as 7-Zip lays them out.
std::optional<FolderKind> kindOf(const CSzFolder& f) {
    auto is = [&f](std::uint32_t coder, std::uint32_t method, std::uint32_t propertiesSize) {
        return f.Coders[coder].MethodID == method && f.Coders[coder].NumStreams == 1 &&
               f.Coders[coder].PropsSize == propertiesSize;
    };
    if (f.NumCoders == 1 && f.NumPackStreams == 1 && is(0, sevenzip::methodLzma2, 1)) return FolderKind::Lzma2;
    if (f.NumCoders == 2 && f.NumPackStreams == 1 && is(0, sevenzip::methodLzma2, 1) &&
        is(1, sevenzip::methodX86Branch, 0) && f.NumBonds == 1 && f.Bonds[0].InIndex == 1 && f.Bonds[0].OutIndex == 0)
        return FolderKind::Lzma2X86;
    namespace b = sevenzip::bcj2;
    if (f.NumCoders != 4 || f.NumPackStreams != 4 || f.NumBonds != 3 || !is(b::jumpCoder, sevenzip::methodLzma, 5) ||
        !is(b::callCoder, sevenzip::methodLzma, 5) || !is(b::mainCoder, sevenzip::methodLzma2, 1) ||
        f.Coders[b::filterCoder].MethodID != sevenzip::methodBcj2 || f.Coders[b::filterCoder].NumStreams != 4 ||
        f.Coders[b::filterCoder].PropsSize != 0)
        return std::nullopt;
    for (std::uint32_t i = 0; i < 3; ++i)
        if (f.Bonds[i].InIndex != b::bonds[i][0] || f.Bonds[i].OutIndex != b::bonds[i][1]) return std::nullopt;
    for (std::uint32_t i = 0; i < 4; ++i)
        if (f.PackStreams[i] != b::packedInputs[i]) return std::nullopt;
    return FolderKind::Bcj2;
}

}  // namespace

struct SolidArchive::Decoder {
    CSzArEx db;
    // The folder being unpacked, -1 when none.
    std::int64_t folder = -1;
    FolderKind kind = FolderKind::Lzma2;
    Unpacker main;
    std::uint32_t filterState = 0;  // of the x86 branch filter
    // BCJ2's other inputs: the targets of calls and jumps, the range coder's stream.
    Targets calls, jumps;
    PackedInput rangeCoder;
    std::vector<Byte> mainOut;  // the main stream on its way into BCJ2
    CBcj2Dec bcj2;
    std::uint64_t folderSize = 0;
    std::uint64_t decoded = 0;   // bytes out of the folder's last coder so far
    std::uint64_t produced = 0;  // bytes handed out (or passed over) so far
    // [begin, converted) is ready to hand out; [converted, filled) waits for
    // the bytes after it before the filter can convert it.
    std::vector<Byte> buffer = std::vector<Byte>(chunkSize);
    std::size_t begin = 0;
    std::size_t converted = 0;
    std::size_t filled = 0;

    Decoder() { SzArEx_Init(&db); }
    ~Decoder() { SzArEx_Free(&db, &allocator); }
};

std::u16string zipStyleName(const SolidEntry& entry) {
    std::u16string name = entry.name;
    std::replace(name.begin(), name.end(), u'\\', u'/');
    if (entry.folder && (name.empty() || name.back() != u'/')) name += u'/';
    return name;
}

SolidArchive::SolidArchive(std::uint64_t size, Reader reader)
    : size_(size), reader_(std::move(reader)), decoder_(std::make_unique<Decoder>()) {
    open();
}

SolidArchive::SolidArchive(ByteSet bytes) : bytes_(std::move(bytes)), decoder_(std::make_unique<Decoder>()) {
    size_ = bytes_.size();
    reader_ = [this](std::uint64_t offset, void* out, std::size_t size) {
        if (offset > size_ || size > size_ - offset) return false;
        std::memcpy(out, bytes_.data() + offset, size);
        return true;
    };
    open();
}

bool SolidArchive::readAt(std::uint64_t offset, void* out, std::size_t size) {
    return offset <= size_ && size <= size_ - offset && reader_(offset, out, size);
}

void SolidArchive::open() {
    CrcGenerateTable();
    Byte start[sevenzip::signatureHeaderSize];
    if (!readAt(0, start, sizeof start) || !sevenzip::startsWithSignature(start, sizeof start)) {
        fail("it is not a 7z archive");
        return;
    }
    ReaderStream stream{{look, skip, read, seek}, reader_, size_};
    CSzArEx& db = decoder_->db;
    const SRes result = SzArEx_Open(&db, &stream.vt, &allocator, &allocator);
    if (result != SZ_OK) {
        fail(describeOpenError(result));
        return;
    }
    for (std::uint32_t f = 0; f < db.db.NumFolders; ++f) {
        CSzFolder folder;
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
            if (main > total || calls > total - main || jumps != total - main - calls || calls % 4 != 0 ||
                jumps % 4 != 0) {
                fail("its BCJ2 streams' sizes do not add up (damaged)");
                return;
            }
        }
        const Filter filter = *kind == FolderKind::Lzma2 ? Filter::None
                              : *kind == FolderKind::Lzma2X86 ? Filter::X86
                                                               : Filter::Bcj2;
        filter_ = f == 0 || filter_ == filter ? filter : Filter::None;
    }
    // The SDK keeps the packed streams before the header; they must lie in the bytes too.
    packedSize_ = db.db.NumPackStreams == 0 ? 0 : db.db.PackPositions[db.db.NumPackStreams];
    if (db.dataPos > size_ || packedSize_ > size_ - db.dataPos) {
        fail("its packed data run past its end (cut short)");
        return;
    }
    std::vector<UInt16> name;
    for (std::uint32_t i = 0; i < db.NumFiles; ++i) {
        SolidEntry entry;
        name.resize(SzArEx_GetFileNameUtf16(&db, i, nullptr));
        SzArEx_GetFileNameUtf16(&db, i, name.data());
        entry.name.assign(name.begin(), name.end() - (name.empty() ? 0 : 1));
        entry.folder = SzArEx_IsDir(&db, i);
        entry.size = SzArEx_GetFileSize(&db, i);
        if (SzBitWithVals_Check(&db.Attribs, i)) entry.attributes = db.Attribs.Vals[i] & knownAttributes;
        if (entry.folder) entry.attributes |= attributeDirectory;
        if (SzBitWithVals_Check(&db.MTime, i)) {
            entry.hasWriteTime = true;
            entry.writeTime = static_cast<FileTime>(db.MTime.Vals[i].High) << 32 | db.MTime.Vals[i].Low;
        }
        if (SzBitWithVals_Check(&db.CRCs, i)) {
            entry.hasCrc = true;
            entry.crc = db.CRCs.Vals[i];
        }
        unpackedSize_ += entry.size;
        entries_.push_back(std::move(entry));
    }
    opened_ = true;
}

SolidArchive::~SolidArchive() = default;

bool SolidArchive::fail(std::string problem) {
    if (problem_.empty()) problem_ = std::move(problem);
    return false;
}

bool SolidArchive::checkPackedData() {
    if (!opened_) return false;
    const CSzArEx& db = decoder_->db;
    if (db.db.NumPackStreams == 0) return true;
    // The header lies where the signature header says (SzArEx_Open read it there).
    Byte start[sevenzip::signatureHeaderSize];
    if (!readAt(0, start, sizeof start)) return fail("it cannot be read");
    const std::uint64_t headerAt = sevenzip::signatureHeaderSize + (static_cast<std::uint64_t>(readLe32(start + 16)) << 32 | readLe32(start + 12));
    const std::uint64_t headerSize = static_cast<std::uint64_t>(readLe32(start + 24)) << 32 | readLe32(start + 20);
    // No header of the packer's comes near 64 MiB (65,535 entries' names and times).
    if (headerAt > size_ || headerSize > size_ - headerAt) return fail("its header runs past its end");
    if (headerSize > (64u << 20)) return fail("its header is larger than the installer reads");
    std::vector<Byte> header(static_cast<std::size_t>(headerSize));
    if (!readAt(headerAt, header.data(), header.size())) return fail("its header cannot be read");
    const auto info = sevenzip::packedStreams(header.data(), header.size());
    const auto* crcs = info ? &info->crcs : nullptr;
    if (!crcs || crcs->size() != db.db.NumPackStreams)
        return fail("its header gives no CRC-32 for the packed data");
    std::vector<Byte> chunk(chunkSize);
    for (std::uint32_t k = 0; k < db.db.NumPackStreams; ++k) {
        if (!(*crcs)[k]) return fail("its header gives no CRC-32 for the packed data");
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

namespace {

void startInput(PackedInput& input, const CSzArEx& db, std::uint32_t packStream) {
    input.next = db.dataPos + db.db.PackPositions[packStream];
    input.left = db.db.PackPositions[packStream + 1] - db.db.PackPositions[packStream];
    input.bytes.resize(chunkSize);
    input.begin = input.end = 0;
}

// Sets the coder up from its properties (checked when the archive was opened).
bool startUnpacker(Unpacker& u, const CSzArEx& db, std::uint32_t folder, const CSzFolder& f, std::uint32_t coder,
                   std::uint32_t packStream) {
    const Byte* properties = db.db.CodersData + db.db.FoCodersOffsets[folder] + f.Coders[coder].PropsOffset;
    u.lzma2 = f.Coders[coder].MethodID == sevenzip::methodLzma2;
    const SRes result = u.lzma2 ? Lzma2Dec_Allocate(&u.lzma2Decoder, properties[0], &allocator)
                                : LzmaDec_Allocate(&u.lzmaDecoder, properties, f.Coders[coder].PropsSize, &allocator);
    if (result != SZ_OK) return false;
    if (u.lzma2)
        Lzma2Dec_Init(&u.lzma2Decoder);
    else
        LzmaDec_Init(&u.lzmaDecoder);
    u.size = db.db.CoderUnpackSizes[db.db.FoToCoderUnpackSizes[folder] + coder];
    u.done = 0;
    startInput(u.input, db, db.db.FoStartPackStreamIndex[folder] + packStream);
    return true;
}

}  // namespace

bool SolidArchive::startFolder(std::uint32_t f) {
    Decoder& d = *decoder_;
    const CSzAr& ar = d.db.db;
    CSzFolder folder;
    CSzData coders{ar.CodersData + ar.FoCodersOffsets[f], ar.FoCodersOffsets[f + 1] - ar.FoCodersOffsets[f]};
    SzGetNextFolderItem(&folder, &coders);  // checked when the archive was opened
    d.kind = *kindOf(folder);
    d.folder = -1;
    namespace b = sevenzip::bcj2;
    if (d.kind != FolderKind::Bcj2) {
        if (!startUnpacker(d.main, d.db, f, folder, 0, 0))
            return fail("its dictionary size is not one LZMA2 allows, or does not fit in memory");
    } else {
        if (!startUnpacker(d.main, d.db, f, folder, b::mainCoder, b::mainPacked) ||
            !startUnpacker(d.calls.coder, d.db, f, folder, b::callCoder, b::callPacked) ||
            !startUnpacker(d.jumps.coder, d.db, f, folder, b::jumpCoder, b::jumpPacked))
            return fail("its dictionary sizes are not ones LZMA allows, or do not fit in memory");
        startInput(d.rangeCoder, d.db, ar.FoStartPackStreamIndex[f] + b::rangeCoderPacked);
        for (Targets* t : {&d.calls, &d.jumps}) {
            t->bytes.resize(chunkSize);
            t->handed = t->valid = 0;
        }
        d.mainOut.resize(chunkSize);
        Bcj2Dec_Init(&d.bcj2);
        for (unsigned s = 0; s < BCJ2_NUM_STREAMS; ++s) d.bcj2.bufs[s] = d.bcj2.lims[s] = d.mainOut.data();
    }
    d.folder = f;
    d.filterState = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
    d.folderSize = SzAr_GetFolderUnpackSize(&ar, f);
    d.decoded = d.produced = 0;
    d.begin = d.converted = d.filled = 0;
    return true;
}

// Up to `room` more bytes of the coder's output into out: at least one
// unless all of it has come.
bool SolidArchive::decodeSome(Unpacker& u, Byte* out, std::size_t room, std::size_t& got) {
    got = 0;
    room = static_cast<std::size_t>(std::min<std::uint64_t>(room, u.size - u.done));
    while (room > 0 && got == 0) {
        if (u.input.begin == u.input.end && !readInput(u.input)) return false;
        SizeT outSize = room;
        SizeT used = u.input.end - u.input.begin;
        ELzmaStatus status;
        if (u.decode(out, &outSize, &used, LZMA_FINISH_ANY, &status) != SZ_OK)
            return fail("its packed data cannot be decoded (damaged)");
        u.input.begin += used;
        // Every call takes input or gives output until the input ends.
        if (outSize == 0 && used == 0) return fail("its packed data end before the size its header gives (damaged)");
        got = outSize;
    }
    u.done += got;
    return true;
}

// After the coder's last byte its stream must end, at the end of its packed data.
bool SolidArchive::finishUnpacker(Unpacker& u) {
    if (u.done != u.size) return fail("its packed data do not end where their header says (damaged)");
    if (u.input.begin == u.input.end && !readInput(u.input)) return false;
    // LZMA2 ends with a mark, which a byte of room lets it read; LZMA (its
    // size known) ends when its range coder does.
    Byte extra;
    SizeT room = u.lzma2 ? 1 : 0;
    SizeT used = u.input.end - u.input.begin;
    ELzmaStatus status;
    const SRes result = u.decode(&extra, &room, &used, LZMA_FINISH_END, &status);
    const bool ended = status == LZMA_STATUS_FINISHED_WITH_MARK ||
                       (!u.lzma2 && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
    if (result != SZ_OK || room != 0 || !ended || u.input.begin + used != u.input.end || u.input.left != 0)
        return fail("its packed data do not end where their header says (damaged)");
    return true;
}

// Gives the BCJ2 decoder more of input stream s, all of which it has taken.
bool SolidArchive::feedBcj2(unsigned s) {
    Decoder& d = *decoder_;
    const char* const early = "its BCJ2 streams end before the size their header gives (damaged)";
    Byte* start = nullptr;
    std::size_t size = 0;
    if (s == BCJ2_STREAM_RC) {
        if (!readInput(d.rangeCoder)) return false;
        start = d.rangeCoder.bytes.data();
        size = d.rangeCoder.end;
    } else if (s == BCJ2_STREAM_MAIN) {
        if (!decodeSome(d.main, d.mainOut.data(), d.mainOut.size(), size)) return false;
        start = d.mainOut.data();
    } else {
        Targets& t = s == BCJ2_STREAM_CALL ? d.calls : d.jumps;
        std::memmove(t.bytes.data(), t.bytes.data() + t.handed, t.valid - t.handed);
        t.valid -= t.handed;
        t.handed = 0;
        while (t.valid < 4) {
            std::size_t got;
            if (!decodeSome(t.coder, t.bytes.data() + t.valid, t.bytes.size() - t.valid, got)) return false;
            if (got == 0) return fail(early);
            t.valid += got;
        }
        t.handed = t.valid & ~std::size_t{3};
        start = t.bytes.data();
        size = t.handed;
    }
    if (size == 0) return fail(early);
    d.bcj2.bufs[s] = start;
    d.bcj2.lims[s] = start + size;
    return true;
}

// The folder's next bytes, out of BCJ2, into buffer.
bool SolidArchive::decodeBcj2() {
    Decoder& d = *decoder_;
    d.begin = d.converted = d.filled = 0;
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, d.folderSize - d.decoded));
    if (room == 0) return fail("a file runs past its folder's end");
    d.bcj2.dest = d.buffer.data();
    d.bcj2.destLim = d.buffer.data() + room;
    for (;;) {
        if (Bcj2Dec_Decode(&d.bcj2) != SZ_OK) return fail("its BCJ2 data cannot be decoded (damaged)");
        if (d.bcj2.dest == d.bcj2.destLim) break;
        // Short of output, it stops only for an input it has used up.
        if (d.bcj2.state >= BCJ2_NUM_STREAMS) return fail("its BCJ2 data cannot be decoded (damaged)");
        if (!feedBcj2(d.bcj2.state)) return false;
    }
    d.filled = d.converted = room;
    d.decoded += room;
    return true;
}


// Hands out the folder's next `count` bytes to sink (or passes over them
// without one), adding them to crc.
bool SolidArchive::produce(std::uint64_t count, const Sink* sink, std::uint32_t& crc) {
    Decoder& d = *decoder_;
    while (count > 0) {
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
            if (room == 0 && d.filled == 0) return fail("a file runs past its folder's end");
            std::size_t got = 0;
            if (room > 0 && !decodeSome(d.main, d.buffer.data() + d.filled, room, got)) return false;
            // LZMA2's output may end (its size in the header) before the folder's.
            if (room > 0 && got == 0) return fail("its packed data end before the size its header gives (damaged)");
            d.filled += got;
            d.decoded += got;
            if (d.kind == FolderKind::Lzma2 || d.decoded == d.folderSize) {
                // At the end the filter's last few bytes stay as they are.
                if (d.kind == FolderKind::Lzma2X86) {
                    const std::uint32_t pc = static_cast<std::uint32_t>(d.decoded - d.filled);
                    z7_BranchConvSt_X86_Dec(d.buffer.data(), d.filled, pc, &d.filterState);
                }
                d.converted = d.filled;
            } else {
                const std::uint32_t pc = static_cast<std::uint32_t>(d.decoded - d.filled);
                const Byte* end = z7_BranchConvSt_X86_Dec(d.buffer.data(), d.filled, pc, &d.filterState);
                d.converted = static_cast<std::size_t>(end - d.buffer.data());
            }
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, d.converted - d.begin));
        const Byte* data = d.buffer.data() + d.begin;
        crc = CrcUpdate(crc, data, n);
        if (sink != nullptr && !(*sink)(data, n)) return fail("the unpacked data could not be written");
        d.begin += n;
        d.produced += n;
        count -= n;
    }
    return true;
}

// The next chunk of a packed stream into its bytes (nothing at its end).
bool SolidArchive::readInput(PackedInput& input) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(input.bytes.size(), input.left));
    if (n != 0 && !readAt(input.next, input.bytes.data(), n)) return fail("its packed data cannot be read");
    input.next += n;
    input.left -= n;
    input.begin = 0;
    input.end = n;
    return true;
}

// After the folder's last byte every stream must end, at the end of its packed data.
bool SolidArchive::finishFolder() {
    Decoder& d = *decoder_;
    d.folder = -1;
    if (d.kind != FolderKind::Bcj2) return finishUnpacker(d.main);
    const CBcj2Dec& b = d.bcj2;
    for (unsigned s = 0; s < BCJ2_NUM_STREAMS; ++s)
        if (b.bufs[s] != b.lims[s]) return fail("its BCJ2 streams do not end where their header says (damaged)");
    if (!Bcj2Dec_IsMaybeFinished(&b) || d.calls.valid != d.calls.handed || d.jumps.valid != d.jumps.handed ||
        d.rangeCoder.left != 0)
        return fail("its BCJ2 streams do not end where their header says (damaged)");
    return finishUnpacker(d.main) && finishUnpacker(d.calls.coder) && finishUnpacker(d.jumps.coder);
}

bool SolidArchive::unpack(std::size_t index, const Sink& sink) {
    if (!opened_ || index >= entries_.size() || entries_[index].folder) return fail("no such file in the archive");
    const SolidEntry& entry = entries_[index];
    Decoder& d = *decoder_;
    std::uint32_t crc = CRC_INIT_VAL;
    if (entry.size > 0) {
        const std::uint32_t f = d.db.FileToFolder[index];
        const std::uint64_t offset = d.db.UnpackPositions[index] - d.db.UnpackPositions[d.db.FolderToFile[f]];
        if ((d.folder != f || offset < d.produced) && !startFolder(f)) return false;
        std::uint32_t passed = CRC_INIT_VAL;
        if (offset > d.produced && !produce(offset - d.produced, nullptr, passed)) return false;
        if (!produce(entry.size, &sink, crc)) return false;
        if (d.produced == d.folderSize && !finishFolder()) return false;
    }
    if (entry.hasCrc && CRC_GET_DIGEST(crc) != entry.crc) return fail("a file's data do not match its CRC-32 (damaged)");
    return true;
}

}  // namespace onesetup
