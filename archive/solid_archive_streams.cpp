// The solid archive's folders decoded: each coder set up from its
// properties, LZMA2's and LZMA's output a chunk at a time, BCJ2 fed from its
// four streams as it asks, and every stream's end checked.
#include "archive/solid_archive_decoder.h"

#include <algorithm>
#include <cstring>

#include "Bra.h"
#include "archive/seven_zip_format.h"

namespace onesetup {

namespace solid {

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


}  // namespace solid

namespace {

using namespace solid;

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

}  // namespace onesetup
