// Picture files made in memory for the tests: BMP, GIF, PCX and icon files
// written by hand, PNG and JPEG through libpng and libjpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/picture.h"

namespace onesetup::testing {

// A picture whose every pixel differs from its neighbours: x and y can be read
// back from the colour, so a misplaced row or column shows.
Picture patternPicture(int width, int height);
// Opaque colour of the pattern at (x, y).
std::uint32_t patternColour(int x, int y);

// 24- or 32-bit BMP, rows from the bottom (or the top when topDown).
std::string bmpFile(const Picture& picture, int bitsPerPixel = 24, bool topDown = false);
// 8-bit BMP with a palette, run-length coded (RLE8) when rle is set.
std::string bmp8File(int width, int height, const std::vector<std::uint8_t>& indices,
                     const std::vector<std::uint32_t>& palette, bool rle);

// 4-bit BMP whose pixels are the run-length codes given (RLE4).
std::string bmpRle4File(int width, int height, const std::string& codes, const std::vector<std::uint32_t>& palette);

std::string pngFile(const Picture& picture);  // RGBA, 8 bits a channel
std::string jpegFile(const Picture& picture, int quality = 95, bool progressive = false);

// A GIF with one image of palette indices, LZW coded.
std::string gifFile(int width, int height, const std::vector<std::uint8_t>& indices,
                    const std::vector<std::uint32_t>& palette, bool interlaced = false, int transparent = -1);

// 8-bit PCX with the 256-colour table at the end, or 24-bit in three planes.
std::string pcx8File(int width, int height, const std::vector<std::uint8_t>& indices,
                     const std::vector<std::uint32_t>& palette);
std::string pcx24File(const Picture& picture);

// One image of an icon file and its directory entry.
struct TestIconImage {
    int width = 32;
    int height = 32;
    int colourCountField = 0;           // what the directory entry states
    std::uint32_t colour = 0xFFFF0000;  // every pixel of the image (32 bits with alpha)
};
// An icon file of 32-bit images with masks, in the order given.
std::string iconFile(const std::vector<TestIconImage>& images);

}  // namespace onesetup::testing
