// Finding one byte value in a run of bytes, sixteen bytes at a time where the
// processor has SSE2. The package reader's tags all begin with "<", which a
// compressed archive holds about once in 256 bytes: looking for that byte first
// is cheaper than any skip table over the tags.
#pragma once

#include <cstddef>
#include <cstdint>

namespace onesetup {

// How the scan is done: chosen once by the caller (bytesScanner()) and passed in,
// so the choice is a value and each search asks the processor only once.
enum class ByteScanner { Plain, Sse2 };

ByteScanner bytesScanner();

// The first index in [from, end) whose byte is `wanted`, or end when there is none.
std::size_t findByteIn(ByteScanner scanner, const std::uint8_t* bytes, std::size_t from, std::size_t end,
                       std::uint8_t wanted);

}  // namespace onesetup
