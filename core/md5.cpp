// MD5 as RFC 1321 describes it: 64-byte blocks, four rounds of sixteen steps,
// the message padded with 0x80, zeros and its bit length (little-endian).
//
// Every start of the installer hashes its whole package, so the compression
// function is written out step by step: the constants and rotations are
// immediates, the four words stay in registers (i686 has seven), and the
// round functions take the forms with the fewest dependent operations.
#include "core/md5.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/little_endian.h"

namespace onesetup {

namespace {

inline std::uint32_t rotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The four round functions. F and G are the bitwise selects of RFC 1321 in
// the xor form (one operation shorter); in G the two halves have no bits in
// common, so they are added separately, and the half that does not need b,
// which the step before has just made, can start earlier.
inline std::uint32_t f(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return d ^ (b & (c ^ d)); }
inline std::uint32_t h(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; }
inline std::uint32_t i(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return c ^ (b | ~d); }

// One step: a = b + ((a + fn(b, c, d) + word + constant) <<< s). The word and
// the constant are added first: they do not wait for the step before.
#define MD5_STEP(fn, a, b, c, d, word, constant, s) \
    a += (word) + (constant);                       \
    a += fn(b, c, d);                               \
    a = rotateLeft(a, s) + (b)
#define MD5_STEP_G(a, b, c, d, word, constant, s) \
    a += (word) + (constant);                     \
    a += (c) & ~(d);                              \
    a += (b) & (d);                               \
    a = rotateLeft(a, s) + (b)

}  // namespace

void Md5::transform(const std::uint8_t* blocks, std::size_t count) {
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (; count > 0; --count, blocks += 64) {
        std::uint32_t x[16];
        for (int k = 0; k < 16; ++k) x[k] = readLe32(blocks + 4 * k);
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // The constants are T[i] = floor(2^32 * abs(sin(i + 1))), the table of RFC 1321.
        MD5_STEP(f, a, b, c, d, x[0], 0xd76aa478, 7);
        MD5_STEP(f, d, a, b, c, x[1], 0xe8c7b756, 12);
        MD5_STEP(f, c, d, a, b, x[2], 0x242070db, 17);
        MD5_STEP(f, b, c, d, a, x[3], 0xc1bdceee, 22);
        MD5_STEP(f, a, b, c, d, x[4], 0xf57c0faf, 7);
        MD5_STEP(f, d, a, b, c, x[5], 0x4787c62a, 12);
        MD5_STEP(f, c, d, a, b, x[6], 0xa8304613, 17);
        MD5_STEP(f, b, c, d, a, x[7], 0xfd469501, 22);
        MD5_STEP(f, a, b, c, d, x[8], 0x698098d8, 7);
        MD5_STEP(f, d, a, b, c, x[9], 0x8b44f7af, 12);
        MD5_STEP(f, c, d, a, b, x[10], 0xffff5bb1, 17);
        MD5_STEP(f, b, c, d, a, x[11], 0x895cd7be, 22);
        MD5_STEP(f, a, b, c, d, x[12], 0x6b901122, 7);
        MD5_STEP(f, d, a, b, c, x[13], 0xfd987193, 12);
        MD5_STEP(f, c, d, a, b, x[14], 0xa679438e, 17);
        MD5_STEP(f, b, c, d, a, x[15], 0x49b40821, 22);

        MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562, 5);
        MD5_STEP_G(d, a, b, c, x[6], 0xc040b340, 9);
        MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51, 14);
        MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aa, 20);
        MD5_STEP_G(a, b, c, d, x[5], 0xd62f105d, 5);
        MD5_STEP_G(d, a, b, c, x[10], 0x02441453, 9);
        MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681, 14);
        MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8, 20);
        MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6, 5);
        MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6, 9);
        MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87, 14);
        MD5_STEP_G(b, c, d, a, x[8], 0x455a14ed, 20);
        MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905, 5);
        MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8, 9);
        MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9, 14);
        MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8a, 20);

        MD5_STEP(h, a, b, c, d, x[5], 0xfffa3942, 4);
        MD5_STEP(h, d, a, b, c, x[8], 0x8771f681, 11);
        MD5_STEP(h, c, d, a, b, x[11], 0x6d9d6122, 16);
        MD5_STEP(h, b, c, d, a, x[14], 0xfde5380c, 23);
        MD5_STEP(h, a, b, c, d, x[1], 0xa4beea44, 4);
        MD5_STEP(h, d, a, b, c, x[4], 0x4bdecfa9, 11);
        MD5_STEP(h, c, d, a, b, x[7], 0xf6bb4b60, 16);
        MD5_STEP(h, b, c, d, a, x[10], 0xbebfbc70, 23);
        MD5_STEP(h, a, b, c, d, x[13], 0x289b7ec6, 4);
        MD5_STEP(h, d, a, b, c, x[0], 0xeaa127fa, 11);
        MD5_STEP(h, c, d, a, b, x[3], 0xd4ef3085, 16);
        MD5_STEP(h, b, c, d, a, x[6], 0x04881d05, 23);
        MD5_STEP(h, a, b, c, d, x[9], 0xd9d4d039, 4);
        MD5_STEP(h, d, a, b, c, x[12], 0xe6db99e5, 11);
        MD5_STEP(h, c, d, a, b, x[15], 0x1fa27cf8, 16);
        MD5_STEP(h, b, c, d, a, x[2], 0xc4ac5665, 23);

        MD5_STEP(i, a, b, c, d, x[0], 0xf4292244, 6);
        MD5_STEP(i, d, a, b, c, x[7], 0x432aff97, 10);
        MD5_STEP(i, c, d, a, b, x[14], 0xab9423a7, 15);
        MD5_STEP(i, b, c, d, a, x[5], 0xfc93a039, 21);
        MD5_STEP(i, a, b, c, d, x[12], 0x655b59c3, 6);
        MD5_STEP(i, d, a, b, c, x[3], 0x8f0ccc92, 10);
        MD5_STEP(i, c, d, a, b, x[10], 0xffeff47d, 15);
        MD5_STEP(i, b, c, d, a, x[1], 0x85845dd1, 21);
        MD5_STEP(i, a, b, c, d, x[8], 0x6fa87e4f, 6);
        MD5_STEP(i, d, a, b, c, x[15], 0xfe2ce6e0, 10);
        MD5_STEP(i, c, d, a, b, x[6], 0xa3014314, 15);
        MD5_STEP(i, b, c, d, a, x[13], 0x4e0811a1, 21);
        MD5_STEP(i, a, b, c, d, x[4], 0xf7537e82, 6);
        MD5_STEP(i, d, a, b, c, x[11], 0xbd3af235, 10);
        MD5_STEP(i, c, d, a, b, x[2], 0x2ad7d2bb, 15);
        MD5_STEP(i, b, c, d, a, x[9], 0xeb86d391, 21);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state_[0] = a;
    state_[1] = b;
    state_[2] = c;
    state_[3] = d;
}

#undef MD5_STEP
#undef MD5_STEP_G

void Md5::update(const void* data, std::size_t size) {
    if (size == 0) return;  // data may then be null, which memcpy does not take even for no bytes
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    totalBytes_ += size;
    if (filled_ > 0) {  // complete the block begun by an earlier piece
        const std::size_t take = std::min(size, sizeof block_ - filled_);
        std::memcpy(block_ + filled_, bytes, take);
        filled_ += take;
        bytes += take;
        size -= take;
        if (filled_ < sizeof block_) return;
        transform(block_, 1);
        filled_ = 0;
    }
    const std::size_t whole = size / sizeof block_;  // whole blocks straight from the input
    if (whole > 0) transform(bytes, whole);
    bytes += whole * sizeof block_;
    size -= whole * sizeof block_;
    if (size > 0) std::memcpy(block_, bytes, size);
    filled_ = size;
}

GbkText Md5::hexDigest() const {
    Md5 last = *this;  // the padding goes into a copy, so this one can go on
    const std::uint64_t bitLength = totalBytes_ * 8;
    const std::uint8_t one = 0x80;
    const std::uint8_t zero = 0;
    last.update(&one, 1);
    while (last.filled_ != 56) last.update(&zero, 1);
    std::uint8_t lengthBytes[8];
    for (int k = 0; k < 8; ++k) lengthBytes[k] = static_cast<std::uint8_t>(bitLength >> (8 * k));
    last.update(lengthBytes, 8);

    static const char digits[] = "0123456789abcdef";
    char hex[33];
    for (int k = 0; k < 16; ++k) {
        const std::uint8_t byte = static_cast<std::uint8_t>(last.state_[k / 4] >> (8 * (k % 4)));
        hex[2 * k] = digits[byte >> 4];
        hex[2 * k + 1] = digits[byte & 0x0f];
    }
    hex[32] = '\0';
    return GbkText(hex);
}

GbkText md5Hex(const ByteSet& bytes) {
    Md5 md5;
    md5.update(bytes);
    return md5.hexDigest();
}

}  // namespace onesetup
