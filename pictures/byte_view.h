// Bounds-checked little-endian reads for the picture and icon decoders. Every
// read is preceded by has(), so a damaged file can never make a decoder read
// outside its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/byte_set.h"
#include "core/little_endian.h"

namespace onesetup {

class ByteView {
public:
    ByteView() = default;
    ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit ByteView(const ByteSet& bytes) : data_(bytes.data()), size_(bytes.size()) {}

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

    // True when [offset, offset + count) lies inside the bytes.
    bool has(std::size_t offset, std::size_t count) const { return offset <= size_ && count <= size_ - offset; }
    // The part [offset, offset + count), clamped to the bytes held.
    ByteView sub(std::size_t offset, std::size_t count) const {
        if (offset > size_) return {};
        if (count > size_ - offset) count = size_ - offset;
        return ByteView(data_ + offset, count);
    }

    // Unchecked reads: the caller has checked has() for the whole field.
    std::uint8_t u8(std::size_t offset) const { return data_[offset]; }
    std::uint16_t u16(std::size_t offset) const { return readLe16(data_ + offset); }
    std::uint32_t u32(std::size_t offset) const { return readLe32(data_ + offset); }
    std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace onesetup
