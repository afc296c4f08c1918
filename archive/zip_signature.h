// The installer's first test of an archive, before the ZIP reader opens it:
// the first 32 bytes hold a local header signature, and bytes 24..27 (a
// little-endian value with the name length in its upper half), read as a
// signed number, are at least 1. The packer applies the same test to tell a
// publisher early that the installer would refuse an archive. Portable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/byte_set.h"

namespace onesetup {

constexpr std::uint32_t zipLocalHeaderSignature = 0x04034B50;  // "PK\3\4"
constexpr std::size_t zipSignatureProbeSize = 32;              // the bytes the test reads

// False when fewer than zipSignatureProbeSize bytes are given.
bool passesZipSignatureTest(const std::uint8_t* bytes, std::size_t size);
inline bool passesZipSignatureTest(const ByteSet& archive) {
    return passesZipSignatureTest(archive.data(), archive.size());
}

}  // namespace onesetup
