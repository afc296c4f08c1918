/*
 * Finds the first position of one byte value in a half-open range, either with memchr or, on x86
 * builds whose processor reports SSE2, with sixteen-byte compares done two blocks per round.
 * bytesScanner asks the processor once and returns the choice as a value. Each findByteIn call
 * takes that value, so the processor query is not repeated per search. Other builds compile only
 * the memchr path.
 */
#include "core/byte_scan.h"

#include <cstring>

#if defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
#include <emmintrin.h>
#include <intrin.h>
#define ONESETUP_SSE2_TARGET
#define ONESETUP_HAS_SSE2_CODE 1
#elif defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#include <emmintrin.h>
// The 32-bit build targets every i686, SSE2 or not: only this function uses
// SSE2, and only when the processor says it has it.
#define ONESETUP_SSE2_TARGET __attribute__((target("sse2")))
#define ONESETUP_HAS_SSE2_CODE 1
#else
#define ONESETUP_HAS_SSE2_CODE 0
#endif

namespace onesetup {
namespace {

#if ONESETUP_HAS_SSE2_CODE
// On x86-64 SSE2 is always present; on 32-bit x86, CPUID leaf 1 reports it in bit 26 of EDX, which
// is registers[3] here.
bool processorHasSse2() {
#if defined(__x86_64__) || defined(_M_X64)
    return true;  // part of every x86-64 processor
#elif defined(_MSC_VER)
    int registers[4] = {};
    __cpuid(registers, 1);
    return (registers[3] & (1 << 26)) != 0;
#else
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE2) != 0;
#endif
}

// The mask must be nonzero, since both intrinsics leave the result undefined for zero;
// findByteSse2 calls this only after testing its mask.
unsigned lowestSetBit(unsigned mask) {
#if defined(_MSC_VER)
    unsigned long index = 0;
    _BitScanForward(&index, mask);
    return static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_ctz(mask));
#endif
}

// Needs from <= end: the loop test end - at would wrap around otherwise. findByteIn returns early
// when from >= end.
ONESETUP_SSE2_TARGET std::size_t findByteSse2(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                              std::uint8_t wanted) {
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(wanted));
    std::size_t at = from;
    // Thirty-two bytes a round: one test of the two blocks together, since
    // most rounds hold no hit.
    for (; end - at >= 32; at += 32) {
        const __m128i first = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)), pattern);
        const __m128i second =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 16)), pattern);
        if (_mm_movemask_epi8(_mm_or_si128(first, second)) == 0) continue;
        // movemask sets bit i when byte i matched; a hit at byte 5 of the first block gives 0x20,
        // so at + 5. The second block is read only when the first has no hit, so the earliest hit
        // wins.
        const unsigned low = static_cast<unsigned>(_mm_movemask_epi8(first));
        if (low != 0) return at + lowestSetBit(low);
        return at + 16 + lowestSetBit(static_cast<unsigned>(_mm_movemask_epi8(second)));
    }
    // The fewer than 32 bytes left are checked one at a time.
    for (; at < end; ++at) {
        if (bytes[at] == wanted) return at;
    }
    return end;
}
#endif

}  // namespace

ByteScanner bytesScanner() {
#if ONESETUP_HAS_SSE2_CODE
    if (processorHasSse2()) return ByteScanner::Sse2;
#endif
    return ByteScanner::Plain;
}

std::size_t findByteIn(ByteScanner scanner, const std::uint8_t* bytes, std::size_t from, std::size_t end,
                       std::uint8_t wanted) {
    if (from >= end) return end;
#if ONESETUP_HAS_SSE2_CODE
    if (scanner == ByteScanner::Sse2) return findByteSse2(bytes, from, end, wanted);
#else
    (void)scanner;
#endif
    // The pointer memchr returns is turned back into an index counted from bytes, not from bytes +
    // from.
    const void* hit = std::memchr(bytes + from, wanted, end - from);
    return hit == nullptr ? end : static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes);
}

}  // namespace onesetup
