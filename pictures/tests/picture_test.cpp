// Cover pictures: recognition by signature, decoding of every format, and
// damaged files that must give "not a picture" without crashing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "pictures/picture.h"
#include "pictures/tests/test_pictures.h"

using namespace onesetup;
using namespace onesetup::testing;

namespace {

ByteSet bytes(const std::string& s) { return ByteSet::copyOf(s); }

std::vector<std::uint32_t> greyPalette(int count) {
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < count; ++i)
        palette.push_back(0xFF000000 | (255 - i) << 16 | (i * 3 & 0xFF) << 8 | (i * 7 & 0xFF));
    return palette;
}

// Indices that repeat rarely, so the LZW table of a GIF fills up and starts again.
std::vector<std::uint8_t> indexPattern(int width, int height, int colours) {
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indices.push_back(static_cast<std::uint8_t>((x * 7 + y * y * 3 + x * y) % colours));
    return indices;
}

void expectIndexedPicture(const std::optional<Picture>& picture, int width, int height,
                          const std::vector<std::uint8_t>& indices, const std::vector<std::uint32_t>& palette) {
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, width);
    ASSERT_EQ(picture->height, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(picture->at(x, y), palette[indices[static_cast<std::size_t>(y) * width + x]]) << x << "," << y;
}

void expectPattern(const std::optional<Picture>& picture, int width, int height) {
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, width);
    ASSERT_EQ(picture->height, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(picture->at(x, y), patternColour(x, y)) << x << "," << y;
}

std::string withByte(std::string s, std::size_t at, char value) {
    s.at(at) = value;
    return s;
}

std::string put32At(std::string s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.at(at + i) = static_cast<char>(v >> (8 * i));
    return s;
}

// A PNG with its header chunk rewritten to claim another size (CRC fixed up).
std::string pngClaiming(std::string png, std::uint32_t width, std::uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

}  // namespace

TEST(PictureRecognition, TellsTheFormatFromTheFirstEightBytes) {
    struct Case {
        const char* what;
        std::string start;
        PictureFormat format;
    };
    const std::string eight(8, '\0');
    const Case cases[] = {
        {"BMP", "BM" + std::string(6, 'x'), PictureFormat::Bmp},
        {"JPEG", "\xFF\xD8\xFF\xE0" + std::string(4, '\0'), PictureFormat::Jpeg},
        {"PNG", "\x89PNG\r\n\x1A\n", PictureFormat::Png},
        {"icon", std::string("\0\0\1\0\1\0\0\0", 8), PictureFormat::Icon},
        {"cursor", std::string("\0\0\2\0\3\0\0\0", 8), PictureFormat::Icon},
        {"icon file without entries", std::string("\0\0\1\0\0\0\0\0", 8), PictureFormat::Unknown},
        {"type 3", std::string("\0\0\3\0\1\0\0\0", 8), PictureFormat::Unknown},
        {"GIF87a", std::string("GIF87a\1\0", 8), PictureFormat::Gif},
        {"GIF89a", std::string("GIF89a\1\0", 8), PictureFormat::Gif},
        {"GIF88a", std::string("GIF88a\1\0", 8), PictureFormat::Unknown},
        {"PCX 8 bits version 5", std::string("\x0A\x05\x01\x08\0\0\0\0", 8), PictureFormat::Pcx},
        {"PCX 8 bits version 0", std::string("\x0A\x00\x01\x08\0\0\0\0", 8), PictureFormat::Pcx},
        {"PCX 8 bits version 6", std::string("\x0A\x06\x01\x08\0\0\0\0", 8), PictureFormat::Unknown},
        {"PCX 1 bit version 3", std::string("\x0A\x03\x01\x01\0\0\0\0", 8), PictureFormat::Pcx},
        {"PCX 1 bit version 5", std::string("\x0A\x05\x01\x01\0\0\0\0", 8), PictureFormat::Unknown},
        {"PCX not run-length coded", std::string("\x0A\x05\x00\x08\0\0\0\0", 8), PictureFormat::Unknown},
        {"seven bytes of BMP", "BMxxxxx", PictureFormat::Unknown},
        {"text", "Hello, world", PictureFormat::Unknown},
        {"zeros", eight, PictureFormat::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(recognisePicture(bytes(c.start)), c.format) << c.what;
    EXPECT_EQ(recognisePicture(ByteSet()), PictureFormat::Unknown);
}

TEST(PictureDecoding, BmpInEveryStoredLayout) {
    const Picture p = patternPicture(13, 7);  // 13 pixels: rows need padding
    expectPattern(decodePicture(bytes(bmpFile(p, 24, false))), 13, 7);
    expectPattern(decodePicture(bytes(bmpFile(p, 24, true))), 13, 7);
    expectPattern(decodePicture(bytes(bmpFile(p, 32, false))), 13, 7);

    const std::vector<std::uint32_t> palette = greyPalette(40);
    const std::vector<std::uint8_t> indices = indexPattern(21, 9, 40);
    expectIndexedPicture(decodePicture(bytes(bmp8File(21, 9, indices, palette, false))), 21, 9, indices, palette);
    expectIndexedPicture(decodePicture(bytes(bmp8File(21, 9, indices, palette, true))), 21, 9, indices, palette);
}

TEST(PictureDecoding, BmpRle4RunsAbsoluteRunsAndMoves) {
    const std::vector<std::uint32_t> palette = greyPalette(16);
    // Bottom row: a run of 1, 2, 1, 2. Top row: a move right by one, three
    // pixels as they are (3, 4, 5, padded to a 16-bit boundary), then the end.
    const std::string codes(
        "\x04\x12\x00\x00"
        "\x00\x02\x01\x00"
        "\x00\x03\x34\x50"
        "\x00\x01",
        14);
    std::optional<Picture> p = decodePicture(bytes(bmpRle4File(5, 2, codes, palette)));
    expectIndexedPicture(p, 5, 2, {0, 3, 4, 5, 0, 1, 2, 1, 2, 0}, palette);
}

TEST(PictureDecoding, BmpWithAlphaBytesIsDrawnOpaque) {
    Picture p = patternPicture(4, 4);
    for (std::uint32_t& px : p.pixels) px &= 0x00FFFFFF;  // alpha bytes all zero, as most 32-bit BMPs have
    std::optional<Picture> decoded = decodePicture(bytes(bmpFile(p, 32)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->at(3, 2), patternColour(3, 2));
}

TEST(PictureDecoding, PngKeepsItsTransparency) {
    Picture p = patternPicture(30, 20);
    p.pixels[0] = 0x80FF0000;  // half transparent red
    std::optional<Picture> decoded = decodePicture(bytes(pngFile(p)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->at(0, 0), 0x80FF0000u);
    EXPECT_EQ(decoded->at(29, 19), patternColour(29, 19));
    EXPECT_EQ(decoded->at(7, 11), patternColour(7, 11));
}

TEST(PictureDecoding, JpegComesBackCloseToTheOriginal) {
    // Large flat blocks survive lossy coding almost unchanged.
    Picture p;
    p.width = 48, p.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) p.pixels.push_back(x < 24 ? (y < 16 ? 0xFFFF0000 : 0xFF0000FF) : 0xFF00C000);
    std::optional<Picture> decoded = decodePicture(bytes(jpegFile(p, 100)));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, 48);
    ASSERT_EQ(decoded->height, 32);
    for (auto [x, y] : {std::pair{4, 4}, std::pair{4, 28}, std::pair{40, 10}}) {
        const std::uint32_t want = p.at(x, y), got = decoded->at(x, y);
        EXPECT_EQ(got >> 24, 0xFFu);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 8)
                << x << "," << y;
    }
}

// The installer's libjpeg decodes no arithmetic coding; the packer's may. A
// file whose frame header says arithmetic (SOF9 for SOF0) is refused by both,
// so the packer never accepts a cover the installer cannot show.
TEST(PictureDecoding, ArithmeticCodedJpegIsRefusedEverywhere) {
    Picture p;
    p.width = 16, p.height = 16;
    p.pixels.assign(256, 0xFF3366CC);
    std::string file = jpegFile(p);
    ASSERT_TRUE(decodePicture(bytes(file)));
    const std::size_t frame = file.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    file[frame + 1] = '\xC9';
    EXPECT_FALSE(decodePicture(bytes(file)));
}

TEST(PictureDecoding, GifPlainInterlacedAndTransparent) {
    const std::vector<std::uint32_t> palette = greyPalette(256);
    // 300 x 200 pixels of rarely repeating indices fill the 4096-entry table several times.
    const std::vector<std::uint8_t> indices = indexPattern(300, 200, 256);
    expectIndexedPicture(decodePicture(bytes(gifFile(300, 200, indices, palette))), 300, 200, indices, palette);
    expectIndexedPicture(decodePicture(bytes(gifFile(300, 200, indices, palette, true))), 300, 200, indices, palette);

    // Long runs of one colour use the codes defined the moment they are used.
    const std::vector<std::uint8_t> flat(64 * 64, 3);
    expectIndexedPicture(decodePicture(bytes(gifFile(64, 64, flat, greyPalette(4)))), 64, 64, flat, greyPalette(4));

    const std::vector<std::uint8_t> small = indexPattern(5, 3, 4);
    std::optional<Picture> transparent = decodePicture(bytes(gifFile(5, 3, small, greyPalette(4), false, small[0])));
    ASSERT_TRUE(transparent);
    EXPECT_EQ(transparent->at(0, 0) >> 24, 0u);
    EXPECT_EQ(transparent->at(1, 0), greyPalette(4)[small[1]]);
}

TEST(PictureDecoding, PcxWithPaletteAndInThreePlanes) {
    const std::vector<std::uint32_t> palette = greyPalette(256);
    const std::vector<std::uint8_t> indices = indexPattern(33, 17, 256);  // odd width: padded rows
    expectIndexedPicture(decodePicture(bytes(pcx8File(33, 17, indices, palette))), 33, 17, indices, palette);
    expectPattern(decodePicture(bytes(pcx24File(patternPicture(33, 17)))), 33, 17);
}

TEST(PictureDecoding, IconFileGivesTheImageOfTheLargeIconRule) {
    const std::string icon = iconFile({{16, 16, 16, 0xFF00FF00}, {32, 32, 16, 0xFF0000FF}, {48, 48, 16, 0xFFFF0000}});
    std::optional<Picture> picture = decodePicture(bytes(icon));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 32);
    EXPECT_EQ(picture->height, 32);
    EXPECT_EQ(picture->at(31, 31), 0xFF0000FFu);

    // 32-bit images whose alpha bytes are all zero take their transparency from the mask.
    std::optional<Picture> masked = decodePicture(bytes(iconFile({{32, 32, 0, 0x00123456}})));
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->at(5, 5), 0xFF123456u);
}

TEST(PictureDecoding, ComposeOverBlendsWithTheBackground) {
    Picture p;
    p.width = 3, p.height = 1;
    p.pixels = {0x00FF0000, 0xFF00FF00, 0x80FFFFFF};
    Picture composed = composeOver(p, 0x000000FF);
    EXPECT_EQ(composed.pixels[0], 0xFF0000FFu);
    EXPECT_EQ(composed.pixels[1], 0xFF00FF00u);
    EXPECT_EQ(composed.pixels[2], 0xFF8080FFu);
}

// Every format, cut short anywhere before its last few bytes (a PNG's end
// chunk, a GIF's trailer), is not a picture; flipping bytes anywhere may
// give a picture or not but never crashes.
TEST(DamagedPictures, TruncatedAndCorruptFilesOfEveryFormat) {
    const std::vector<std::uint32_t> palette = greyPalette(16);
    const std::vector<std::uint8_t> indices = indexPattern(19, 11, 16);
    const Picture pattern = patternPicture(19, 11);
    struct Sample {
        const char* name;
        std::string file;
        std::size_t tail;  // bytes at the end that a decoder may do without (end codes, end chunk, trailer)
    };
    const Sample samples[] = {
        {"BMP 24", bmpFile(pattern), 0},
        {"BMP RLE8", bmp8File(19, 11, indices, palette, true), 2},
        {"PNG", pngFile(pattern), 12},
        {"JPEG", jpegFile(pattern), 0},
        {"GIF", gifFile(19, 11, indices, palette), 1},
        {"PCX 8", pcx8File(19, 11, indices, palette), 0},
        {"PCX 24", pcx24File(pattern), 0},
        {"icon", iconFile({{16, 16, 16, 0xFF112233}, {32, 32, 16, 0xFF445566}}), 0},
    };
    for (const Sample& s : samples) {
        ASSERT_TRUE(decodePicture(bytes(s.file))) << s.name;
        for (std::size_t n = 0; n + s.tail < s.file.size(); ++n)
            ASSERT_FALSE(decodePicture(bytes(s.file.substr(0, n)))) << s.name << " cut to " << n << " bytes";
        std::srand(7);
        for (std::size_t at = 0; at < s.file.size(); ++at) {
            decodePicture(bytes(withByte(s.file, at, static_cast<char>(0xFF))));
            decodePicture(bytes(withByte(s.file, at, static_cast<char>(std::rand()))));
        }
    }
}

TEST(DamagedPictures, SizesBeyondTheLimitsAreRefusedBeforeAllocating) {
    const Picture small = patternPicture(4, 4);
    // BMP: width and height at 18 and 22.
    const std::string bmp = bmpFile(small);
    EXPECT_FALSE(decodePicture(bytes(put32At(put32At(bmp, 18, 100000), 22, 100000))));
    EXPECT_FALSE(decodePicture(bytes(put32At(bmp, 22, 0x80000000))));  // the most negative height
    EXPECT_FALSE(decodePicture(bytes(put32At(bmp, 18, 0))));
    // A colour table said to hold four billion entries.
    const std::string bmp8 = bmp8File(4, 4, std::vector<std::uint8_t>(16, 1), greyPalette(4), false);
    EXPECT_FALSE(decodePicture(bytes(put32At(bmp8, 46, 0xFFFFFFFF))));
    // Bits per pixel that no bitmap has.
    EXPECT_FALSE(decodePicture(bytes(withByte(bmp, 28, 7))));

    EXPECT_FALSE(decodePicture(bytes(pngClaiming(pngFile(small), 20000, 20000))));
    EXPECT_FALSE(decodePicture(bytes(pngClaiming(pngFile(small), 2000, 2000))));  // no data for it

    // JPEG: height and width in the frame header behind FF C0.
    std::string jpeg = jpegFile(small);
    const std::size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    jpeg[frame + 5] = jpeg[frame + 6] = jpeg[frame + 7] = jpeg[frame + 8] = '\xFF';
    EXPECT_FALSE(decodePicture(bytes(jpeg)));

    const std::string gif = gifFile(4, 4, std::vector<std::uint8_t>(16, 1), greyPalette(4));
    EXPECT_FALSE(decodePicture(bytes(withByte(withByte(gif, 7, '\xFF'), 9, '\xFF'))));  // 65535 x 65535 screen
    // An image of 65535 x 65535 on a small screen: its pixels alone would take 4 GiB.
    std::string hugeImage = gif;
    const std::size_t descriptor = 13 + 4 * 3;
    ASSERT_EQ(hugeImage[descriptor], '\x2C');
    for (std::size_t at : {descriptor + 5, descriptor + 6, descriptor + 7, descriptor + 8}) hugeImage[at] = '\xFF';
    EXPECT_FALSE(decodePicture(bytes(hugeImage)));
    // An LZW minimum code size of 12 and a first code beyond the colours.
    const std::size_t lzw = descriptor + 10;  // behind the image descriptor
    ASSERT_EQ(gif[lzw], 2);
    EXPECT_FALSE(decodePicture(bytes(withByte(gif, lzw, 12))));
    EXPECT_FALSE(decodePicture(bytes(withByte(gif, lzw + 2, '\x07'))));

    const std::string pcx = pcx8File(4, 4, std::vector<std::uint8_t>(16, 1), greyPalette(4));
    // 16128 pixels wide with rows to match, and no data for them.
    std::string widePcx = pcx;
    widePcx[8] = '\xFF', widePcx[9] = '\x3E';    // right edge 16127
    widePcx[66] = '\x00', widePcx[67] = '\x3F';  // 16128 bytes a row
    EXPECT_FALSE(decodePicture(bytes(widePcx)));
    EXPECT_FALSE(decodePicture(bytes(withByte(pcx, 4, 9))));                 // left edge behind the right one
    EXPECT_FALSE(decodePicture(bytes(withByte(pcx, pcx.size() - 769, 0))));  // no palette marker

    const std::string icon = iconFile({{32, 32, 16, 0xFF445566}});
    EXPECT_FALSE(decodePicture(bytes(put32At(icon, 18, 0x7FFFFFF0))));                   // image offset past the end
    EXPECT_FALSE(decodePicture(bytes(withByte(withByte(icon, 4, '\xFF'), 5, '\xFF'))));  // 65535 entries, room for one
}
