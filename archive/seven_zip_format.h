// The 7z container as the solid archive uses it: the signature, the property
// numbers of its header, the method numbers of its coders, and its variable
// length numbers. The packer's writer and the installer's reader share these
// rules; the rest of reading is the LZMA SDK's (archive/solid_archive.h).
// Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace onesetup::sevenzip {

constexpr std::uint8_t signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::uint8_t versionMajor = 0;
constexpr std::uint8_t versionMinor = 4;
// The signature header: signature, version, the start header's CRC-32, then
// the next header's offset (from the end of this header), size and CRC-32.
constexpr std::size_t signatureHeaderSize = 32;

// A name in front of each part of the header.
enum Property : std::uint8_t {
    End = 0x00,
    Header = 0x01,
    MainStreamsInfo = 0x04,
    FilesInfo = 0x05,
    PackInfo = 0x06,
    UnpackInfo = 0x07,
    SubStreamsInfo = 0x08,
    Size = 0x09,
    Crc = 0x0A,
    Folder = 0x0B,
    CodersUnpackSize = 0x0C,
    NumUnpackStream = 0x0D,
    EmptyStream = 0x0E,
    EmptyFile = 0x0F,
    Name = 0x11,
    WriteTime = 0x14,
    WinAttributes = 0x15,
};

constexpr std::uint32_t methodLzma2 = 0x21;
constexpr std::uint32_t methodLzma = 0x030101;
constexpr std::uint32_t methodX86Branch = 0x03030103;
constexpr std::uint32_t methodBcj2 = 0x0303011B;

// The folder of four coders that 7-Zip writes for BCJ2, and the only one of
// its kind that readers of 7z archives (the LZMA SDK's too) take: coder 0
// unpacks the JUMP stream (LZMA), coder 1 the CALL stream (LZMA), coder 2 the
// main stream (LZMA2), and coder 3, BCJ2, takes its four inputs (streams 3 to
// 6: main, CALL, JUMP, range coder) from their outputs and the fourth packed
// stream. The packed streams lie in this order: main, range coder, CALL, JUMP.
namespace bcj2 {
constexpr std::uint32_t jumpCoder = 0, callCoder = 1, mainCoder = 2, filterCoder = 3;
// Each bond: the coder input it feeds (in), the coder output it takes (out).
constexpr std::uint32_t bonds[3][2] = {{5, 0}, {4, 1}, {3, 2}};
// The coder input each packed stream feeds, in the packed streams' order.
constexpr std::uint32_t packedInputs[4] = {2, 6, 1, 0};
// The packed streams, by their index among the folder's.
constexpr std::uint32_t mainPacked = 0, rangeCoderPacked = 1, callPacked = 2, jumpPacked = 3;
}  // namespace bcj2

// The archive starts with the signature (size at least 6).
bool startsWithSignature(const std::uint8_t* bytes, std::size_t size);

// A number as the header stores it: the count of leading one bits of the
// first byte tells how many little-endian bytes follow; the rest of the first
// byte holds the value's highest bits.
void appendNumber(std::vector<std::uint8_t>& out, std::uint64_t value);
// The number at `at`, which moves past it; nothing when it runs past `end`.
std::optional<std::uint64_t> readNumber(const std::uint8_t*& at, const std::uint8_t* end);

// The header's pack information: the packed streams' sizes and the CRC-32
// of each (nothing for a stream without one), in stream order, and how many
// of the header's bytes it takes from the header's start (its end included).
struct PackedStreams {
    std::vector<std::uint64_t> sizes;
    std::vector<std::optional<std::uint32_t>> crcs;
    std::size_t headerBytes = 0;
};
// Nothing when the header is not a plain header that starts with the pack
// information, or cannot be read.
std::optional<PackedStreams> packedStreams(const std::uint8_t* header, std::size_t size);

}  // namespace onesetup::sevenzip
