// PCX (ZSoft Paintbrush), run-length coded: 8 bits per pixel with the
// 256-colour table at the end of the file, 8-bit RGB in three or four planes,
// 1-bit black and white, and 16 colours in four 1-bit planes.
#include "pictures/picture_decoders.h"

namespace onesetup {
namespace {

constexpr std::size_t headerSize = 128;
constexpr std::size_t endPaletteSize = 769;  // 0x0C, then 256 R, G, B entries

// The colours of the EGA palette, for 16-colour files that carry none.
const std::uint32_t egaColours[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The run-length coded bytes: a byte with both top bits set repeats the next
// byte (its low six bits) times; any other byte stands for itself. A run may
// continue into the next row.
class RunReader {
public:
    explicit RunReader(ByteView data) : data_(data) {}
    bool read(std::uint8_t* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            while (left_ == 0) {
                if (!data_.has(at_, 1)) return false;
                const std::uint8_t b = data_.u8(at_++);
                if ((b & 0xC0) == 0xC0) {
                    if (!data_.has(at_, 1)) return false;
                    left_ = b & 0x3F;
                    value_ = data_.u8(at_++);
                } else {
                    left_ = 1;
                    value_ = b;
                }
            }
            out[i] = value_;
            --left_;
        }
        return true;
    }

private:
    ByteView data_;
    std::size_t at_ = 0;
    std::size_t left_ = 0;
    std::uint8_t value_ = 0;
};

std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000 | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | b;
}

}  // namespace

std::optional<Picture> decodePcx(ByteView file) {
    if (!file.has(0, headerSize)) return std::nullopt;
    const unsigned version = file.u8(1);
    const unsigned bitsPerPixel = file.u8(3);
    const unsigned planes = file.u8(65);
    const std::size_t lineBytes = file.u16(66);
    if (file.u16(8) < file.u16(4) || file.u16(10) < file.u16(6)) return std::nullopt;
    const std::size_t width = std::size_t{file.u16(8)} - file.u16(4) + 1;
    const std::size_t height = std::size_t{file.u16(10)} - file.u16(6) + 1;
    if (!pictureSizeAllowed(width, height)) return std::nullopt;

    const bool indexed256 = bitsPerPixel == 8 && planes == 1;
    const bool trueColour = bitsPerPixel == 8 && (planes == 3 || planes == 4);
    const bool monochrome = bitsPerPixel == 1 && planes == 1;
    const bool sixteen = bitsPerPixel == 1 && planes == 4;
    if (!indexed256 && !trueColour && !monochrome && !sixteen) return std::nullopt;
    // Each plane's row holds at least the row's pixels and is not absurdly longer.
    const std::size_t needed = (width * bitsPerPixel + 7) / 8;
    if (lineBytes < needed || lineBytes > needed * 2 + 2) return std::nullopt;

    std::size_t dataEnd = file.size();
    std::uint32_t palette[256] = {};
    if (indexed256) {
        if (file.size() < headerSize + endPaletteSize) return std::nullopt;
        dataEnd = file.size() - endPaletteSize;
        if (file.u8(dataEnd) != 0x0C) return std::nullopt;
        for (std::size_t i = 0; i < 256; ++i) {
            const std::size_t e = dataEnd + 1 + i * 3;
            palette[i] = rgb(file.u8(e), file.u8(e + 1), file.u8(e + 2));
        }
    } else if (sixteen) {
        for (std::size_t i = 0; i < 16; ++i) {
            palette[i] = version == 3 ? 0xFF000000 | egaColours[i]
                                      : rgb(file.u8(16 + i * 3), file.u8(17 + i * 3), file.u8(18 + i * 3));
        }
    }
    // A run expands two bytes into at most 63: a tiny file cannot claim a huge picture.
    const ByteView data = file.sub(headerSize, dataEnd - headerSize);
    const std::size_t rowBytes = lineBytes * planes;
    if (rowBytes * height / 32 > data.size()) return std::nullopt;

    std::optional<Picture> picture = blankPicture(width, height);
    if (!picture) return std::nullopt;
    RunReader runs(data);
    std::vector<std::uint8_t> row(rowBytes);
    for (std::size_t y = 0; y < height; ++y) {
        if (!runs.read(row.data(), rowBytes)) return std::nullopt;
        std::uint32_t* out = &picture->pixels[y * width];
        for (std::size_t x = 0; x < width; ++x) {
            if (indexed256) {
                out[x] = palette[row[x]];
            } else if (trueColour) {
                out[x] = rgb(row[x], row[lineBytes + x], row[2 * lineBytes + x]);
            } else {
                unsigned index = 0;
                for (unsigned p = 0; p < planes; ++p) index |= ((row[p * lineBytes + x / 8] >> (7 - x % 8)) & 1u) << p;
                out[x] = monochrome ? (index ? 0xFFFFFFFF : 0xFF000000) : palette[index];
            }
        }
    }
    return picture;
}

}  // namespace onesetup
