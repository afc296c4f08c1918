// MD5 (RFC 1321) as 32 lowercase hexadecimal digits, of bytes held at once
// (md5Hex) or of bytes that arrive in pieces (Md5), as when a package is
// written as a stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/byte_set.h"
#include "core/gbk_text.h"

namespace onesetup {

GbkText md5Hex(const ByteSet& bytes);

class Md5 {
public:
    void update(const void* data, std::size_t size);
    void update(const ByteSet& bytes) { update(bytes.data(), bytes.size()); }
    // The digest of everything given so far; more may be given afterwards.
    GbkText hexDigest() const;

private:
    // Runs the compression function over `count` whole blocks.
    void transform(const std::uint8_t* blocks, std::size_t count);

    std::uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::uint8_t block_[64] = {};
    std::size_t filled_ = 0;
    std::uint64_t totalBytes_ = 0;
};

}  // namespace onesetup
