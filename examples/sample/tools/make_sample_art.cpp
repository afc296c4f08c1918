// Draws the sample package's pictures, so every byte of the sample is the
// project's own: sample.ico (16 and 32 pixels, 32-bit) and cover.png
// (94 x 300, the cover canvas's size). Usage: make_sample_art FOLDER
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Eight bits per channel; an alpha of 0 marks a pixel as transparent, which iconPixel's callers
// turn into the icon's AND mask.
struct Rgba {
    std::uint8_t r, g, b, a;
};

// The icon: a blue box with an orange arrow pointing into it.
Rgba iconPixel(int x, int y, int side) {
    // Pixel centres are scaled to 0..1, so the same shapes fit both sizes: at side 16, x = 0 gives
    // u = 0.03125.
    const double u = (x + 0.5) / side;
    const double v = (y + 0.5) / side;
    const bool inBox = u > 0.12 && u < 0.88 && v > 0.40 && v < 0.90;
    const bool lid = u > 0.08 && u < 0.92 && v > 0.36 && v < 0.46;
    const bool shaft = std::fabs(u - 0.5) < 0.09 && v > 0.06 && v < 0.50;
    // A downward triangle whose half-width shrinks from (0.66 - 0.38) * 0.95 = 0.266 at v = 0.38
    // to 0 at v = 0.66; the arrow is tested first, so it is drawn over the lid and the box.
    const bool head = v >= 0.38 && v < 0.66 && std::fabs(u - 0.5) < (0.66 - v) * 0.95;
    if (shaft || head) return {240, 150, 20, 255};
    if (lid) return {20, 70, 160, 255};
    if (inBox) return {static_cast<std::uint8_t>(40 + 60 * v), static_cast<std::uint8_t>(110 + 40 * v), 215, 255};
    return {0, 0, 0, 0};
}

// The cover: a deep blue to teal gradient with light diagonal bands and a
// row of dots, drawn for the 94 x 300 canvas.
Rgba coverPixel(int x, int y) {
    // t runs from 0 on the top row to 1 on row 299: the top row starts at (16, 48, 120), the
    // bottom at (26, 158, 160).
    const double t = y / 299.0;
    double r = 16 + 10 * t, g = 48 + 110 * t, b = 120 + 40 * t;
    // The sum x + 0.6y makes the bands slant; each 60-pixel period has a 12-pixel lighter stripe.
    const double band = std::fmod(x + y * 0.6, 60.0);
    if (band < 12) r += 18, g += 22, b += 24;
    // Cells 23.5 pixels wide give four dots across 94 pixels, centred at x = 11.75, 35.25, 58.75
    // and 82.25 on row 262, each of radius 4 (4 squared is 16).
    const double dx = std::fmod(x, 23.5) - 11.75, dy = y - 262.0;
    if (dx * dx + dy * dy < 16) r = g = b = 235;
    auto clamp = [](double c) { return static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, c))); };
    return {clamp(r), clamp(g), clamp(b), 255};
}

// Little-endian; only the low 16 bits of v are written.
void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}

void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// One icon image: BITMAPINFOHEADER (height doubled for the mask), BGRA rows
// from the bottom, then the AND mask (1 = transparent), rows padded to 4 bytes.
std::string iconImage(int side) {
    std::string image;
    // The 40-byte header: size, width, and height doubled because the colour rows and the mask
    // rows follow one another; then one plane and 32 bits per pixel.
    put32(image, 40), put32(image, side), put32(image, side * 2);
    put16(image, 1), put16(image, 32);
    // No compression, then image size, both resolutions, and colours used and important, all zero.
    put32(image, 0), put32(image, 0), put32(image, 0), put32(image, 0), put32(image, 0), put32(image, 0);
    for (int y = side - 1; y >= 0; --y) {
        for (int x = 0; x < side; ++x) {
            const Rgba p = iconPixel(x, y, side);
            image += static_cast<char>(p.b), image += static_cast<char>(p.g);
            image += static_cast<char>(p.r), image += static_cast<char>(p.a);
        }
    }
    // Mask rows are rounded up to whole 4-byte units: (16 + 31) / 32 * 4 = 4 bytes for side 16,
    // and also 4 for side 32.
    const int maskRow = (side + 31) / 32 * 4;
    for (int y = side - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(maskRow), '\0');
        for (int x = 0; x < side; ++x) {
            // Bit 0x80 of each byte is the leftmost of its eight pixels.
            if (iconPixel(x, y, side).a == 0)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        }
        image += row;
    }
    return image;
}

bool writeIcon(const std::string& path) {
    const std::string small = iconImage(16);
    const std::string large = iconImage(32);
    std::string file;
    // Icon directory: reserved 0, type 1 (icon), two images.
    put16(file, 0), put16(file, 1), put16(file, 2);
    // Image data begins after the 6-byte header and two 16-byte entries, at 38. The small image
    // takes 40 + 16 * 16 * 4 + 16 * 4 = 1128 bytes, so the large one begins at 1166.
    std::uint32_t offset = 6 + 2 * 16;
    for (const std::string* image : {&small, &large}) {
        const int side = image == &small ? 16 : 32;
        // Width and height fit in a byte for both sizes; colour count 0 and reserved 0 follow.
        file += static_cast<char>(side), file += static_cast<char>(side), file += '\0', file += '\0';
        put16(file, 1), put16(file, 32), put32(file, static_cast<std::uint32_t>(image->size())), put32(file, offset);
        offset += static_cast<std::uint32_t>(image->size());
    }
    file += small + large;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // The file is closed in every case; false when either the write or the close failed.
    return std::fclose(out) == 0 && written;
}

bool writeCover(const std::string& path) {
    const int width = 94, height = 300;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports its errors by a long jump back to this setjmp, which frees the structures and
    // closes the file.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_compression_level(png, 9);
    // Eight-bit RGB without alpha: coverPixel's alpha is always 255, so it is dropped.
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One row buffer, three bytes per pixel, refilled for every row.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba p = coverPixel(x, y);
            row[static_cast<std::size_t>(x) * 3] = p.r;
            row[static_cast<std::size_t>(x) * 3 + 1] = p.g;
            row[static_cast<std::size_t>(x) * 3 + 2] = p.b;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 for wrong usage, 1 when a file cannot be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_art FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The icon is written first; if it fails, the cover is not attempted.
    if (!writeIcon(folder + "/sample.ico") || !writeCover(folder + "/cover.png")) {
        std::fprintf(stderr, "make_sample_art: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
