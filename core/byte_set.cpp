#include "core/byte_set.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>

namespace onesetup {

namespace {

constexpr std::size_t maxPosition = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// The first 0-based index at or after from where sought begins inside
// searched[0, end), or end when there is none. Tags (the searches that run over
// whole packages) are long enough for Boyer-Moore-Horspool to skip most bytes;
// for a needle of a few bytes memchr on its first byte is faster.
std::size_t searchBytes(const std::uint8_t* searched, std::size_t from, std::size_t end, const std::uint8_t* sought,
                        std::size_t soughtSize) {
    if (soughtSize == 0 || end < soughtSize || from > end - soughtSize) return end;
    if (soughtSize >= 4) {
        const std::uint8_t* hit = std::search(searched + from, searched + end,
                                              std::boyer_moore_horspool_searcher(sought, sought + soughtSize));
        return static_cast<std::size_t>(hit - searched);
    }
    const std::size_t lastStart = end - soughtSize;  // the last index where sought still fits
    std::size_t i = from;
    while (i <= lastStart) {
        const void* hit = std::memchr(searched + i, sought[0], lastStart - i + 1);
        if (hit == nullptr) return end;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - searched);
        if (std::memcmp(searched + i + 1, sought + 1, soughtSize - 1) == 0) return i;
        ++i;
    }
    return end;
}

}  // namespace

ByteSet ByteSet::copyOf(const void* data, std::size_t size) {
    if (data == nullptr || size == 0) return ByteSet();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return adopt(std::vector<std::uint8_t>(bytes, bytes + size));
}

ByteSet ByteSet::adopt(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return ByteSet();
    auto storage = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return view(storage, storage->data(), storage->size());
}

ByteSet ByteSet::view(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size) {
    ByteSet b;
    if (data == nullptr || size == 0) return b;
    b.owner_ = std::move(owner);
    b.data_ = data;
    b.size_ = size;
    return b;
}

ByteSet ByteSet::slice(std::size_t offset, std::size_t length) const {
    if (offset >= size_) return ByteSet();
    return view(owner_, data_ + offset, std::min(length, size_ - offset));
}

ByteSet textToBytes(const GbkText& t) { return ByteSet::copyOf(t.view()); }

GbkText bytesToText(const ByteSet& b) { return GbkText::fromBytes(b.data(), b.size()); }

// Sizes past 2 GiB - 1 are reported as the largest 32-bit count.
std::int32_t byteLength(const ByteSet& b) { return static_cast<std::int32_t>(std::min(b.size(), maxPosition)); }

bool bytesEqual(const ByteSet& a, const ByteSet& b) {
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

ByteSet concatBytes(std::initializer_list<ByteSet> parts) {
    std::size_t total = 0;
    const ByteSet* only = nullptr;
    for (const ByteSet& part : parts) {
        if (part.empty()) continue;
        total += part.size();
        only = only == nullptr && total == part.size() ? &part : nullptr;
    }
    if (total == 0) return ByteSet();
    if (only != nullptr) return *only;  // one non-empty part: share it
    std::vector<std::uint8_t> joined;
    joined.reserve(total);
    for (const ByteSet& part : parts) joined.insert(joined.end(), part.data(), part.data() + part.size());
    return ByteSet::adopt(std::move(joined));
}

ByteSet midBytes(const ByteSet& b, std::int32_t start, std::int32_t count) {
    if (start < 1) start = 1;
    if (count <= 0) return ByteSet();
    return b.slice(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count));
}

// Positions are 32-bit: in a ByteSet larger than 2 GiB - 1 only occurrences
// that begin at a representable position are found; later ones count as absent.
std::int32_t findBytes(const ByteSet& searched, const ByteSet& sought, std::int32_t start) {
    if (sought.empty()) return -1;
    if (start < 1) start = 1;
    const std::size_t from = static_cast<std::size_t>(start) - 1;
    if (from >= searched.size()) return -1;
    const std::size_t lastRepresentableStart = maxPosition - 1;
    const std::size_t end = std::min(searched.size(), lastRepresentableStart + sought.size());
    const std::size_t found = searchBytes(searched.data(), from, end, sought.data(), sought.size());
    if (found == end) return -1;
    return static_cast<std::int32_t>(found + 1);
}

// Needles that all begin with the same byte, as the package's tags begin with
// "<", are found by looking for that byte sixteen bytes at a time; only where
// the bytes after it begin some needle are the needles compared. A compressed
// archive holds "<" about once in 256 bytes, so each byte is touched once,
// cheaply; in text full of "<" the next two bytes ("</a" against "</安")
// still keep most comparisons away. Other needles are compared at every
// position. The search moves forward only, so the first hit of each needle is
// its first occurrence.
FirstOccurrences::FirstOccurrences(const ByteSet& searched, std::vector<ByteSet> needles)
    : searched_(searched), needles_(std::move(needles)), found_(needles_.size(), -1) {
    sameFirstByte_ = true;
    for (const ByteSet& needle : needles_) {
        if (needle.empty()) continue;
        if (missing_ == 0) firstByte_ = needle.data()[0];
        sameFirstByte_ = sameFirstByte_ && needle.data()[0] == firstByte_;
        shortest_ = missing_ == 0 ? needle.size() : std::min(shortest_, needle.size());
        ++missing_;
    }
    if (!sameFirstByte_ || missing_ == 0) return;
    scanner_ = bytesScanner();
    if (shortest_ < 2) return;
    for (const ByteSet& needle : needles_) {
        if (!needle.empty()) goesOn_[followIndex(needle.data())] = true;
    }
}

// The entry of goesOn_ for a beginning at p: the two bytes after the first,
// or the one when the shortest needle is two bytes long.
std::size_t FirstOccurrences::followIndex(const std::uint8_t* p) const {
    return shortest_ >= 3 ? pairIndex(p + 1) : p[1];
}

// Whether some needle may begin at p, judged by the bytes after the first
// that every needle has (none when the shortest is one byte long).
bool FirstOccurrences::mayBeginAt(const std::uint8_t* p) const { return shortest_ < 2 || goesOn_[followIndex(p)]; }

void FirstOccurrences::checkAt(std::size_t at) {
    const std::uint8_t* bytes = searched_.data();
    const std::size_t size = searched_.size();
    for (std::size_t i = 0; i < needles_.size(); ++i) {
        const ByteSet& needle = needles_[i];
        if (found_[i] != -1 || needle.empty() || needle.size() > size - at) continue;
        if (std::memcmp(bytes + at, needle.data(), needle.size()) != 0) continue;
        found_[i] = static_cast<std::int32_t>(at + 1);
        --missing_;
    }
}

void FirstOccurrences::searchUpTo(std::size_t end) {
    const std::uint8_t* bytes = searched_.data();
    const std::size_t size = searched_.size();
    if (missing_ == 0 || size < shortest_) return;
    // Beginnings past the last representable position, or too near the end
    // for the shortest needle, can never be found; so the bytes mayBeginAt
    // reads after a beginning are always there.
    const std::size_t lastStart = std::min(maxPosition - 1, size - shortest_);
    end = std::min(end, lastStart + 1);
    if (!sameFirstByte_) {
        for (; next_ < end && missing_ > 0; ++next_) checkAt(next_);
        return;
    }
    while (next_ < end && missing_ > 0) {
        next_ = findByteIn(scanner_, bytes, next_, end, firstByte_);
        if (next_ == end) break;
        if (mayBeginAt(bytes + next_)) checkAt(next_);
        ++next_;
    }
}

std::vector<std::int32_t> findFirstOfEach(const ByteSet& searched, const std::vector<ByteSet>& needles) {
    FirstOccurrences search(searched, needles);
    search.searchUpTo(searched.size());
    return search.found();
}

ByteSet zeroBytes(std::int32_t count) {
    if (count <= 0) return ByteSet();
    return ByteSet::adopt(std::vector<std::uint8_t>(static_cast<std::size_t>(count), 0));
}

std::variant<std::int32_t, GbkText> readFromBytes(const ByteSet& b, int typeCode) {
    if (typeCode == 10) return bytesToText(b);
    if (typeCode != 3) return std::int32_t{0};
    std::uint32_t value = 0;
    const std::size_t n = std::min<std::size_t>(b.size(), 4);
    for (std::size_t i = 0; i < n; ++i) value |= static_cast<std::uint32_t>(b.data()[i]) << (8 * i);
    // Two's complement reinterpretation without relying on an implementation-defined cast.
    return value <= 0x7FFFFFFFu ? static_cast<std::int32_t>(value)
                                : static_cast<std::int32_t>(static_cast<std::int64_t>(value) - 0x100000000LL);
}

ByteSet bytesBetween(const ByteSet& source, const ByteSet& startMarker, const ByteSet& endMarker, std::int32_t start,
                     std::int32_t* contentPosition) {
    std::int32_t unused = 0;
    std::int32_t& content = contentPosition ? *contentPosition : unused;
    content = -1;
    const std::int32_t p = findBytes(source, startMarker, start);
    if (p == -1) return ByteSet();
    const std::int64_t behind = static_cast<std::int64_t>(p) + byteLength(startMarker);
    if (behind > static_cast<std::int64_t>(maxPosition)) return ByteSet();
    const std::int32_t q = findBytes(source, endMarker, static_cast<std::int32_t>(behind));
    if (q == -1) return ByteSet();
    content = static_cast<std::int32_t>(behind);
    return midBytes(source, content, q - content);
}

}  // namespace onesetup
