// The solid archive's decoder, in parts: each packed stream read from its
// place, the LZMA2 and LZMA coders, BCJ2's inputs. Shared by the files of
// SolidArchive (archive/solid_archive.cpp reads the header and hands out the
// files, archive/solid_archive_streams.cpp decodes the folders); nothing
// else includes it. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "7z.h"
#include "Bcj2.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"
#include "archive/solid_archive.h"

namespace onesetup {

namespace solid {

inline void* allocate(ISzAllocPtr, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
inline void release(ISzAllocPtr, void* address) { std::free(address); }
inline const ISzAlloc allocator = {allocate, release};

// What the decoder reads or hands out at a time.
constexpr std::size_t chunkSize = 1 << 16;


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


enum class FolderKind { Lzma2, Lzma2X86, Bcj2 };

// The layouts the installer unpacks: LZMA2 alone, LZMA2 under the x86 branch
// filter, and BCJ2's four streams as 7-Zip lays them out. Nothing for any other.
std::optional<FolderKind> kindOf(const CSzFolder& f);

}  // namespace solid

struct SolidArchive::Decoder {
    using FolderKind = solid::FolderKind;
    CSzArEx db;
    // The folder being unpacked, -1 when none.
    std::int64_t folder = -1;
    FolderKind kind = FolderKind::Lzma2;
    solid::Unpacker main;
    std::uint32_t filterState = 0;  // of the x86 branch filter
    // BCJ2's other inputs: the targets of calls and jumps, the range coder's stream.
    solid::Targets calls, jumps;
    solid::PackedInput rangeCoder;
    std::vector<Byte> mainOut;  // the main stream on its way into BCJ2
    CBcj2Dec bcj2;
    std::uint64_t folderSize = 0;
    std::uint64_t decoded = 0;   // bytes out of the folder's last coder so far
    std::uint64_t produced = 0;  // bytes handed out (or passed over) so far
    // [begin, converted) is ready to hand out; [converted, filled) waits for
    // the bytes after it before the filter can convert it.
    std::vector<Byte> buffer = std::vector<Byte>(solid::chunkSize);
    std::size_t begin = 0;
    std::size_t converted = 0;
    std::size_t filled = 0;

    Decoder() { SzArEx_Init(&db); }
    ~Decoder() { SzArEx_Free(&db, &solid::allocator); }
};

}  // namespace onesetup
