// PNG files of every kind a cover picture may come in, written byte by byte
// here (not through libpng), and the pixels they must decode to. The same
// table runs against the full libpng (picture_tests) and against the
// installer stub's reading-only build of it (picture_stub_libpng_test), so a
// setting left out of the stub's build that changes a picture shows here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/picture.h"

using namespace onesetup;

namespace {

std::string bigEndian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string chunk(const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return bigEndian(static_cast<std::uint32_t>(data.size())) + typed + bigEndian(static_cast<std::uint32_t>(crc));
}

std::string deflated(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

struct PngKind {
    int width, height, bitDepth, colourType;
    bool interlaced;
    std::vector<std::string> rows;      // each row's bytes without its filter byte (not interlaced)
    std::string beforeData;             // chunks between the header and the image data
};

// Rows of an interlaced file: the seven passes of Adam7, each row with filter 0.
std::string adam7Rows(int width, int height, int bytesPerPixel, const std::vector<std::string>& rows) {
    static const int start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const int step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    std::string out;
    for (int pass = 0; pass < 7; ++pass) {
        for (int y = start[pass][1]; y < height; y += step[pass][1]) {
            if (start[pass][0] >= width) break;
            out += '\0';
            for (int x = start[pass][0]; x < width; x += step[pass][0])
                out += rows[y].substr(static_cast<std::size_t>(x * bytesPerPixel), static_cast<std::size_t>(bytesPerPixel));
        }
    }
    return out;
}

std::string pngFileOf(const PngKind& kind, int bytesPerPixel = 3) {
    std::string header = bigEndian(static_cast<std::uint32_t>(kind.width)) + bigEndian(static_cast<std::uint32_t>(kind.height));
    header += static_cast<char>(kind.bitDepth);
    header += static_cast<char>(kind.colourType);
    header += std::string("\0\0", 2);
    header += static_cast<char>(kind.interlaced ? 1 : 0);
    std::string raw;
    if (kind.interlaced) {
        raw = adam7Rows(kind.width, kind.height, bytesPerPixel, kind.rows);
    } else {
        for (const std::string& row : kind.rows) raw += '\0' + row;
    }
    return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", header) + kind.beforeData + chunk("IDAT", deflated(raw)) +
           chunk("IEND", "");
}

std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

struct Expected {
    int x, y;
    std::uint32_t argb;
};

struct PngCase {
    const char* name;
    std::string file;
    int width, height;
    std::vector<Expected> pixels;
};

std::vector<PngCase> pngCases() {
    std::vector<PngCase> cases;
    // A 2-bit palette with partly transparent entries (tRNS shorter than the palette).
    const std::string palette = chunk("PLTE", bytesOf({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255})) +
                                chunk("tRNS", bytesOf({255, 128, 64}));
    cases.push_back({"palette, 2 bits, transparency", pngFileOf({4, 1, 2, 3, false, {bytesOf({0x1B})}, palette}), 4, 1,
                     {{0, 0, 0xFFFF0000}, {1, 0, 0x8000FF00}, {2, 0, 0x400000FF}, {3, 0, 0xFFFFFFFF}}});
    const std::string grey = bytesOf({0, 128, 255});
    cases.push_back({"grey, 8 bits", pngFileOf({3, 1, 8, 0, false, {grey}, ""}), 3, 1,
                     {{0, 0, 0xFF000000}, {1, 0, 0xFF808080}, {2, 0, 0xFFFFFFFF}}});
    cases.push_back({"grey with alpha", pngFileOf({2, 1, 8, 4, false, {bytesOf({200, 255, 50, 128})}, ""}), 2, 1,
                     {{0, 0, 0xFFC8C8C8}, {1, 0, 0x80323232}}});
    // 16-bit samples without a gamma are taken as linear, and come out encoded for the screen.
    cases.push_back({"colour, 16 bits", pngFileOf({2, 1, 16, 2, false,
                                                    {bytesOf({0xFF, 0xFF, 0, 0, 0x80, 0x80, 0x12, 0x34, 0xAB, 0xCD, 1, 1})}, ""}),
                     2, 1, {{0, 0, 0xFFFF00BA}, {1, 0, 0xFF4CD514}}});
    // Interlaced: every pixel tells its place, so a pass put in the wrong place shows.
    std::vector<std::string> rows;
    std::vector<Expected> everyPixel;
    for (int y = 0; y < 9; ++y) {
        std::string row;
        for (int x = 0; x < 9; ++x) {
            row += bytesOf({x * 20, y * 20, x + y * 9});
            everyPixel.push_back({x, y, 0xFF000000u | std::uint32_t(x * 20) << 16 | std::uint32_t(y * 20) << 8 | std::uint32_t(x + y * 9)});
        }
        rows.push_back(row);
    }
    cases.push_back({"interlaced colour", pngFileOf({9, 9, 8, 2, true, rows, ""}), 9, 9, everyPixel});
    // Chunks that change no pixel, a damaged colour profile among them.
    const std::string quiet = chunk("tEXt", std::string("Title\0Cover", 11)) + chunk("tIME", bytesOf({7, 234, 12, 13, 12, 0, 0})) +
                              chunk("pHYs", bigEndian(2835) + bigEndian(2835) + '\1') +
                              chunk("iCCP", std::string("p\0\0", 3) + deflated("not a colour profile")) +
                              chunk("prIv", "publisher's own");
    cases.push_back({"chunks that change no pixel", pngFileOf({3, 1, 8, 0, false, {grey}, quiet}), 3, 1,
                     {{0, 0, 0xFF000000}, {1, 0, 0xFF808080}, {2, 0, 0xFFFFFFFF}}});
    // Linear data (gamma 1.0) comes out encoded for the screen.
    cases.push_back({"gamma 1.0", pngFileOf({3, 1, 8, 0, false, {grey}, chunk("gAMA", bigEndian(100000))}), 3, 1,
                     {{0, 0, 0xFF000000}, {1, 0, 0xFFBABABA}, {2, 0, 0xFFFFFFFF}}});
    return cases;
}

TEST(PngKinds, DecodeToTheirPixels) {
    for (const PngCase& c : pngCases()) {
        SCOPED_TRACE(c.name);
        const std::optional<Picture> picture = decodePicture(ByteSet::copyOf(c.file));
        ASSERT_TRUE(picture.has_value());
        ASSERT_EQ(picture->width, c.width);
        ASSERT_EQ(picture->height, c.height);
        for (const Expected& e : c.pixels)
            EXPECT_EQ(picture->at(e.x, e.y), e.argb) << "at " << e.x << "," << e.y;
    }
}

}  // namespace
