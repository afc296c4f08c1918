// GIF87a and GIF89a: the first image of the file, placed on the logical
// screen, with its transparent colour. Its LZW-coded data must be complete.
#include <array>

#include "pictures/picture_decoders.h"

namespace onesetup {
namespace {

constexpr int maxCodeBits = 12;
constexpr int maxCodes = 1 << maxCodeBits;

// Reads `count` colour entries (R, G, B) at `at`.
bool readColourTable(ByteView file, std::size_t at, std::size_t count, std::vector<std::uint32_t>& table) {
    if (!file.has(at, count * 3)) return false;
    table.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = at + i * 3;
        table.push_back(0xFF000000 | (static_cast<std::uint32_t>(file.u8(e)) << 16) |
                        (static_cast<std::uint32_t>(file.u8(e + 1)) << 8) | file.u8(e + 2));
    }
    return true;
}

// Joins the data sub-blocks starting at `at`; moves `at` behind the
// terminating empty block. False when the file ends inside the chain.
bool readSubBlocks(ByteView file, std::size_t& at, std::vector<std::uint8_t>* data) {
    for (;;) {
        if (!file.has(at, 1)) return false;
        const std::size_t size = file.u8(at++);
        if (size == 0) return true;
        if (!file.has(at, size)) return false;
        if (data) data->insert(data->end(), file.data() + at, file.data() + at + size);
        at += size;
    }
}

// Codes of a variable width, least significant bit first.
class CodeReader {
public:
    explicit CodeReader(const std::vector<std::uint8_t>& data) : data_(data) {}
    // -1 when the data ends.
    int read(int bits) {
        while (count_ < bits) {
            if (at_ >= data_.size()) return -1;
            buffer_ |= static_cast<std::uint32_t>(data_[at_++]) << count_;
            count_ += 8;
        }
        const int code = static_cast<int>(buffer_ & ((1u << bits) - 1));
        buffer_ >>= bits;
        count_ -= bits;
        return code;
    }

private:
    const std::vector<std::uint8_t>& data_;
    std::size_t at_ = 0;
    std::uint32_t buffer_ = 0;
    int count_ = 0;
};

// Decodes to colour indices, exactly `pixelCount` of them; false for damaged
// or short data.
bool decodeLzw(const std::vector<std::uint8_t>& data, int minimumBits, std::size_t pixelCount,
               std::vector<std::uint8_t>& indices) {
    if (minimumBits < 1 || minimumBits > 8) return false;
    const int clear = 1 << minimumBits;
    const int end = clear + 1;
    std::array<std::uint16_t, maxCodes> prefix{};
    std::array<std::uint8_t, maxCodes> suffix{};
    std::array<std::uint8_t, maxCodes> first{};
    std::array<std::uint8_t, maxCodes + 1> stack{};
    for (int i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<std::uint8_t>(i);

    indices.clear();  // grows with the data: a header alone sets nothing aside
    CodeReader reader(data);
    int bits = minimumBits + 1;
    int next = clear + 2;
    int previous = -1;
    while (indices.size() < pixelCount) {
        const int code = reader.read(bits);
        if (code < 0) return false;
        if (code == clear) {
            bits = minimumBits + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) break;
        if (previous < 0) {
            if (code >= clear) return false;
            indices.push_back(static_cast<std::uint8_t>(code));
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= maxCodes)) return false;
        // The string of `code` (or, for the code not yet defined, previous + its first byte).
        int walk = code == next ? previous : code;
        std::size_t depth = 0;
        if (code == next) stack[depth++] = first[previous];
        while (walk >= clear) {
            stack[depth++] = suffix[walk];
            walk = prefix[walk];
        }
        stack[depth++] = static_cast<std::uint8_t>(walk);
        while (depth > 0 && indices.size() < pixelCount) indices.push_back(stack[--depth]);
        if (next < maxCodes) {
            prefix[next] = static_cast<std::uint16_t>(previous);
            first[next] = first[previous];
            suffix[next] = static_cast<std::uint8_t>(walk);
            ++next;
            if (next == (1 << bits) && bits < maxCodeBits) ++bits;
        }
        previous = code;
    }
    return indices.size() == pixelCount;
}

// The row an interlaced image stores as its n-th row.
std::size_t interlacedRow(std::size_t n, std::size_t height) {
    static const std::size_t starts[4] = {0, 4, 2, 1};
    static const std::size_t steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const std::size_t rows = height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
        if (n < rows) return starts[pass] + n * steps[pass];
        n -= rows;
    }
    return 0;
}

}  // namespace

std::optional<Picture> decodeGif(ByteView file) {
    if (!file.has(0, 13)) return std::nullopt;
    std::size_t screenWidth = file.u16(6);
    std::size_t screenHeight = file.u16(8);
    const std::uint8_t screenFlags = file.u8(10);
    std::size_t at = 13;
    std::vector<std::uint32_t> globalColours;
    if (screenFlags & 0x80) {
        const std::size_t count = std::size_t{2} << (screenFlags & 0x07);
        if (!readColourTable(file, at, count, globalColours)) return std::nullopt;
        at += count * 3;
    }

    int transparent = -1;
    for (;;) {
        if (!file.has(at, 1)) return std::nullopt;
        const std::uint8_t kind = file.u8(at++);
        if (kind == 0x21) {  // extension: label, then sub-blocks
            if (!file.has(at, 1)) return std::nullopt;
            const std::uint8_t label = file.u8(at++);
            if (label == 0xF9 && file.has(at, 5) && file.u8(at) >= 4) {
                transparent = (file.u8(at + 1) & 0x01) ? file.u8(at + 4) : -1;
            }
            if (!readSubBlocks(file, at, nullptr)) return std::nullopt;
        } else if (kind == 0x2C) {
            break;  // the first image
        } else {
            return std::nullopt;  // the trailer or garbage before any image
        }
    }

    if (!file.has(at, 9)) return std::nullopt;
    const std::size_t left = file.u16(at), top = file.u16(at + 2);
    const std::size_t width = file.u16(at + 4), height = file.u16(at + 6);
    const std::uint8_t imageFlags = file.u8(at + 8);
    at += 9;
    std::vector<std::uint32_t> localColours;
    if (imageFlags & 0x80) {
        const std::size_t count = std::size_t{2} << (imageFlags & 0x07);
        if (!readColourTable(file, at, count, localColours)) return std::nullopt;
        at += count * 3;
    }
    const std::vector<std::uint32_t>& colours = (imageFlags & 0x80) ? localColours : globalColours;
    if (colours.empty() || !pictureSizeAllowed(width, height)) return std::nullopt;
    // A screen of no size takes the image's.
    if (screenWidth == 0 || screenHeight == 0) screenWidth = left + width, screenHeight = top + height;

    if (!pictureSizeAllowed(screenWidth, screenHeight) || !file.has(at, 1)) return std::nullopt;
    const int minimumBits = file.u8(at++);
    std::vector<std::uint8_t> data;
    if (!readSubBlocks(file, at, &data)) return std::nullopt;
    std::vector<std::uint8_t> indices;
    if (!decodeLzw(data, minimumBits, width * height, indices)) return std::nullopt;
    // The screen only once the image's data are complete.
    std::optional<Picture> picture = blankPicture(screenWidth, screenHeight, 0x00000000);
    if (!picture) return std::nullopt;

    const bool interlaced = (imageFlags & 0x40) != 0;
    for (std::size_t n = 0; n < height; ++n) {
        const std::size_t y = top + (interlaced ? interlacedRow(n, height) : n);
        if (y >= screenHeight) continue;
        for (std::size_t x = 0; x < width && left + x < screenWidth; ++x) {
            const int index = indices[n * width + x];
            if (index == transparent) continue;
            picture->pixels[y * screenWidth + left + x] =
                static_cast<std::size_t>(index) < colours.size() ? colours[index] : 0xFF000000;
        }
    }
    return picture;
}

}  // namespace onesetup
