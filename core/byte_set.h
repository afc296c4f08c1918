// ByteSet: an immutable run of bytes with an explicit length, which may hold
// zero bytes. The storage is shared: copying a ByteSet or taking a section of
// it (midBytes, bytesBetween, slice) is O(1) and never copies the bytes, so a
// section of a mapped package is a view of the mapping. Because nothing ever
// writes into the storage, every ByteSet still behaves as an independent value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "core/byte_scan.h"
#include "core/gbk_text.h"

namespace onesetup {

class ByteSet {
public:
    ByteSet() = default;
    static ByteSet copyOf(const void* data, std::size_t size);
    static ByteSet copyOf(std::string_view bytes) { return copyOf(bytes.data(), bytes.size()); }
    static ByteSet adopt(std::vector<std::uint8_t> bytes);
    // A view of bytes kept alive by owner (for example a file mapping).
    static ByteSet view(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size);

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view asStringView() const { return std::string_view(reinterpret_cast<const char*>(data_), size_); }
    // O(1) section [offset, offset + length), clamped to the bytes held.
    ByteSet slice(std::size_t offset, std::size_t length) const;

private:
    std::shared_ptr<const void> owner_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

ByteSet textToBytes(const GbkText& t);
GbkText bytesToText(const ByteSet& b);
// Counts and positions are 32-bit: byteLength of a ByteSet of 2 GiB or more is
// 2^31 - 1, and findBytes (so bytesBetween) only finds occurrences that begin at
// a position up to 2^31 - 1.
std::int32_t byteLength(const ByteSet& b);
bool bytesEqual(const ByteSet& a, const ByteSet& b);
ByteSet concatBytes(std::initializer_list<ByteSet> parts);
ByteSet midBytes(const ByteSet& b, std::int32_t start, std::int32_t count);
std::int32_t findBytes(const ByteSet& searched, const ByteSet& sought, std::int32_t start = 1);
// findBytes(searched, needles[i]) for every needle, in one pass over the
// searched bytes instead of one per needle.
std::vector<std::int32_t> findFirstOfEach(const ByteSet& searched, const std::vector<ByteSet>& needles);

// The same search taken in pieces, for a pass that does other work on each
// piece while it is in the cache (the package reader hashes it): searchUpTo
// looks at the beginnings before `end`; a needle may reach past it. After a
// search up to the size, found() is findFirstOfEach's answer.
class FirstOccurrences {
public:
    FirstOccurrences(const ByteSet& searched, std::vector<ByteSet> needles);
    void searchUpTo(std::size_t end);
    const std::vector<std::int32_t>& found() const { return found_; }

private:
    // The two bytes at p folded into 4,096 entries, so that the table stays in the fastest cache.
    static std::size_t pairIndex(const std::uint8_t* p) { return static_cast<std::size_t>(p[0]) << 4 ^ p[1]; }
    std::size_t followIndex(const std::uint8_t* p) const;
    bool mayBeginAt(const std::uint8_t* p) const;
    void checkAt(std::size_t at);  // records the needles that begin at `at`

    ByteSet searched_;
    std::vector<ByteSet> needles_;
    std::vector<std::int32_t> found_;
    std::size_t shortest_ = 0;
    std::size_t missing_ = 0;
    std::size_t next_ = 0;  // the first beginning not looked at yet
    // When every needle begins with the same byte, as tags begin with "<":
    // that byte, and by the bytes after it, whether some needle goes on so.
    bool sameFirstByte_ = false;
    std::uint8_t firstByte_ = 0;
    bool goesOn_[4096] = {};
    ByteScanner scanner_ = ByteScanner::Plain;
};
ByteSet zeroBytes(std::int32_t count);

// Type 3: a little-endian signed 32-bit integer from the first four bytes
// (missing bytes read as zero). Type 10: the text up to the first zero byte.
// Any other type code gives the integer 0.
std::variant<std::int32_t, GbkText> readFromBytes(const ByteSet& b, int typeCode);

// The bytes between the first start marker (at or after start) and the next
// end marker after it. contentPosition, when given, receives the position of
// the first byte behind the start marker, or -1 when either marker is missing.
ByteSet bytesBetween(const ByteSet& source, const ByteSet& startMarker, const ByteSet& endMarker,
                     std::int32_t start = 1, std::int32_t* contentPosition = nullptr);

}  // namespace onesetup
