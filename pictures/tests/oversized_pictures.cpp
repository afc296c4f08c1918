/*
 * Builds short files whose headers declare a 4096 x 4096 picture but carry only a few dozen bytes
 * of coded data. 4096 x 4096 is exactly 16 Mi pixels, so pictureSizeAllowed accepts every one of
 * them; refusing them falls to each decoder's own checks on data size or on cut-off data.
 */
#include "pictures/tests/oversized_pictures.h"

#include <zlib.h>

#include <cstdint>

#include "pictures/tests/test_pictures.h"

namespace onesetup::testing {

namespace {

constexpr std::uint32_t side = 4096;

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    // Most significant byte first: 4096 in two bytes is 0x10 then 0x00.
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (size - 1 - i)));
}

void putLittleEndian(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    // Least significant byte first: 4096 in two bytes is 0x00 then 0x10.
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Length, type, data, then a CRC computed over type and data only.
std::string pngChunk(const char* type, const std::string& data) {
    std::string chunk(4, '\0');
    putBigEndian(chunk, 0, static_cast<std::uint32_t>(data.size()), 4);
    const std::string typed = std::string(type, 4) + data;
    std::string crc(4, '\0');
    putBigEndian(crc, 0,
                 static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))),
                 4);
    return chunk + typed + crc;
}

}  // namespace

std::vector<OversizedPicture> oversizedPictures() {
    std::vector<OversizedPicture> files;

    // The logical screen, then one image whose coded data stop after a byte.
    std::string gif = gifFile(1, 1, {0}, {0xFF000000, 0xFFFFFFFF});
    putLittleEndian(gif, 6, side, 2);
    putLittleEndian(gif, 8, side, 2);
    // The logical screen size is at bytes 6 and 8.
    files.push_back({"GIF, 32 bytes, screen 4096 x 4096", gif.substr(0, 32)});

    // Signature, IHDR (8-bit RGBA) and the start of an IDAT chunk.
    std::string ihdr(13, '\0');
    putBigEndian(ihdr, 0, side, 4);
    putBigEndian(ihdr, 4, side, 4);
    ihdr[8] = 8;
    ihdr[9] = 6;
    // Signature 8 bytes, IHDR chunk 12 + 13 = 25, IDAT length and type 8: 41 bytes, so cutting at
    // 68 keeps 27 bytes of IDAT data.
    const std::string png = "\x89PNG\r\n\x1A\n" + pngChunk("IHDR", ihdr) + pngChunk("IDAT", std::string(1000, 'x'));
    // decodePng's cap refuses this: 4096 rows of 1 + 512 bytes is 2,101,248, far above 68 * 1032 =
    // 70,176.
    files.push_back({"PNG, 68 bytes, 4096 x 4096 RGBA", png.substr(0, 68)});

    // A progressive JPEG's frame patched to 4096 x 4096, cut a few bytes into its first scan.
    std::string jpeg = jpegFile(patternPicture(16, 16), 90, true);
    const std::size_t frame = jpeg.find("\xFF\xC2");
    // After the marker (2 bytes), the segment length (2) and the precision (1), the frame holds
    // the height at 5 and the width at 7.
    putBigEndian(jpeg, frame + 5, side, 2);
    putBigEndian(jpeg, frame + 7, side, 2);
    const std::size_t scan = jpeg.find("\xFF\xDA");
    const std::size_t scanHeader =
        (static_cast<std::uint8_t>(jpeg[scan + 2]) << 8) | static_cast<std::uint8_t>(jpeg[scan + 3]);
    // Keeps the scan marker, its header (whose length counts its own two bytes) and 8 bytes of
    // coded data.
    const std::string cut = jpeg.substr(0, scan + 2 + scanHeader + 8);
    files.push_back({"JPEG, progressive 4096 x 4096, cut in its first scan", cut});

    // Run-length coded rows without their end-of-bitmap code.
    std::string bmp = bmp8File(4, 4, std::vector<std::uint8_t>(16, 1), {0xFF000000, 0xFFFFFFFF}, true);
    // Width and height sit at 18 and 22, inside the info header that follows the 14-byte file
    // header.
    putLittleEndian(bmp, 18, side, 4);
    putLittleEndian(bmp, 22, side, 4);
    files.push_back({"BMP, RLE8 4096 x 4096, runs cut short", bmp.substr(0, bmp.size() - 2)});
    return files;
}

}  // namespace onesetup::testing
