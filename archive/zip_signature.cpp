/*
 * Implements the installer's first archive check on raw bytes, before any ZIP reader opens them.
 */
#include "archive/zip_signature.h"

#include "core/little_endian.h"

namespace onesetup {

bool passesZipSignatureTest(const std::uint8_t* bytes, std::size_t size) {
    if (size < zipSignatureProbeSize) return false;
    // Read as signed, so a field with its top bit set counts as negative and fails the at-least-1
    // test.
    const auto nameLengthField = static_cast<std::int32_t>(readLe32(bytes + 24));
    return readLe32(bytes) == zipLocalHeaderSignature && nameLengthField >= 1;
}

}  // namespace onesetup
